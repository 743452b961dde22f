#include "validation/playback_source.h"

#include <cmath>

namespace tarvelo::sim {
namespace {

// Linear interpolation of channel `values` at `t`, with `cursor` moving
// forward only (the instants asked for increase).
double Interpolate(const std::vector<double> &time, const std::vector<double> &values, double t,
                   std::size_t *cursor) {
  while (*cursor + 2 < time.size() && time[*cursor + 1] <= t) ++*cursor;
  const std::size_t k = *cursor;
  const double w = (t - time[k]) / (time[k + 1] - time[k]);
  return values[k] + w * (values[k + 1] - values[k]);
}

}  // namespace

bool BuildPlayback(const Recording &recording, const std::array<std::string, 3> &phases,
                   double leadIn, double nominalFrequency, double step, PlaybackSource *playback,
                   std::string *error) {
  std::array<const RecordedChannel *, 3> channels{};
  for (int p = 0; p < 3; ++p) {
    channels[p] = FindChannel(recording, phases[p]);
    if (channels[p] == nullptr) {
      *error = recording.path + ": no channel '" + phases[p] + "' to play back";
      return false;
    }
    if (channels[p]->unit != "V") {
      *error = recording.path + ": channel '" + phases[p] + "' is in '" + channels[p]->unit +
               "', a voltage in V (or kV) is played back";
      return false;
    }
  }
  const double length = recording.time.back();
  const double cycle = 1.0 / nominalFrequency;
  if (length < cycle) {
    *error = recording.path + ": shorter than one nominal cycle; nothing to play back";
    return false;
  }
  PlaybackSource out;
  out.step = step;
  out.leadSteps = std::lround(leadIn / step);
  out.cycleSteps = std::lround(cycle / step);
  const long count = static_cast<long>(std::floor(length / step + 1e-9)) + 1;
  out.samples.resize(static_cast<std::size_t>(count));
  std::array<std::size_t, 3> cursor{0, 0, 0};
  for (long n = 0; n < count; ++n) {
    const double t = static_cast<double>(n) * step;
    for (int p = 0; p < 3; ++p) {
      out.samples[static_cast<std::size_t>(n)][p] =
          Interpolate(recording.time, channels[p]->values, t, &cursor[p]);
    }
  }
  *playback = std::move(out);
  return true;
}

double PlaybackDuration(const PlaybackSource &playback) {
  return static_cast<double>(playback.leadSteps + static_cast<long>(playback.samples.size()) - 1) *
         playback.step;
}

std::array<double, 3> PlaybackVoltage(const PlaybackSource &playback, long n) {
  long k = n - playback.leadSteps;
  if (k < 0) {
    // The first cycle repeated, ending on the recording's first sample.
    k %= playback.cycleSteps;
    if (k < 0) k += playback.cycleSteps;
  }
  const long last = static_cast<long>(playback.samples.size()) - 1;
  return playback.samples[static_cast<std::size_t>(k < last ? k : last)];
}

void ApplyPlayback(const PlaybackSource &playback, Plant *plant) {
  const long n = plant->state.steps;
  const std::array<double, 3> start = PlaybackVoltage(playback, n);
  const std::array<double, 3> end = PlaybackVoltage(playback, n + 1);
  const double turn =
      2.0 * 3.14159265358979323846 * plant->parameters.gridFrequency * playback.step;
  const double c = std::cos(turn);
  const double s = std::sin(turn);
  const std::complex<double> phasor = plant->state.anglePhasor;
  // The amplitude B = x + jy at the step's start with Re(B) = v0 and
  // Re(B e^(j turn)) = v1; the plant's source is Re(A e^(j angle)).
  auto amplitude = [&](double v0, double v1) {
    return std::complex<double>(v0, (v0 * c - v1) / s) / phasor;
  };
  auto alpha = [](const std::array<double, 3> &v) { return (2.0 * v[0] - v[1] - v[2]) / 3.0; };
  auto beta = [](const std::array<double, 3> &v) { return (v[1] - v[2]) / kSqrt3; };
  auto zero = [](const std::array<double, 3> &v) { return (v[0] + v[1] + v[2]) / 3.0; };
  plant->sourceAlpha = amplitude(alpha(start), alpha(end));
  plant->sourceBeta = amplitude(beta(start), beta(end));
  plant->sourceZero = amplitude(zero(start), zero(end));
  plant->sourceFromOutside = true;
}

}  // namespace tarvelo::sim

#include "run/oscillation.h"

#include <algorithm>
#include <cmath>

namespace tarvelo::sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;

struct HalfCycle {
  double peak = 0.0;      // |residual| at its largest
  double peakTime = 0.0;  // s
  double length = 0.0;    // s
};

// The figures of a run of half-cycles; false if it is too short to be one.
bool Figures(const std::vector<HalfCycle> &run, const std::string &quantity,
             OscillationFigures *out) {
  const int n = static_cast<int>(run.size());
  if (n < kOscillationHalfCycles) return false;
  const double span = run.back().peakTime - run.front().peakTime;
  if (span <= 0.0) return false;
  // Least squares through (t, ln peak).
  double meanT = 0.0, meanL = 0.0;
  for (const auto &h : run) {
    meanT += h.peakTime;
    meanL += std::log(h.peak);
  }
  meanT /= n;
  meanL /= n;
  double stt = 0.0, stl = 0.0;
  for (const auto &h : run) {
    stt += (h.peakTime - meanT) * (h.peakTime - meanT);
    stl += (h.peakTime - meanT) * (std::log(h.peak) - meanL);
  }
  const double sigma = -stl / stt;  // 1/s, positive where it decays
  out->quantity = quantity;
  out->from = run.front().peakTime;
  out->to = run.back().peakTime;
  out->halfCycles = n;
  out->amplitude = 0.0;
  for (const auto &h : run) out->amplitude = std::max(out->amplitude, h.peak);
  out->lastAmplitude = run.back().peak;
  out->frequency = 0.5 * (n - 1) / span;
  const double omega = kTwoPi * out->frequency;
  out->dampingRatio = sigma / std::sqrt(sigma * sigma + omega * omega);
  return true;
}

}  // namespace

std::vector<OscillationFigures> FindOscillations(const std::vector<double> &series, double start,
                                                 double floor, const std::string &quantity) {
  std::vector<OscillationFigures> found;
  const long half = std::lround(0.5 * kOscillationMeanWindow / kOscillationSampleTime);
  const long size = static_cast<long>(series.size());
  if (size < 2 * half + 2) return found;
  // Prefix sums for the moving mean over [i - half, i + half].
  std::vector<double> prefix(series.size() + 1, 0.0);
  for (long i = 0; i < size; ++i) prefix[i + 1] = prefix[i] + series[i];
  const double width = static_cast<double>(2 * half + 1);
  auto residual = [&](long i) {
    return series[i] - (prefix[i + half + 1] - prefix[i - half]) / width;
  };

  std::vector<HalfCycle> run;
  auto close = [&]() {
    OscillationFigures figures;
    if (Figures(run, quantity, &figures)) found.push_back(figures);
    run.clear();
  };
  HalfCycle current;
  bool positive = residual(half) >= 0.0;
  long begin = half;
  // A half-cycle is complete when the sign changes; the first, cut by the
  // start of the search, is left out, as is the last, cut by its end.
  bool first = true;
  for (long i = half; i < size - half; ++i) {
    const double r = residual(i);
    const bool sign = r >= 0.0;
    if (sign != positive) {
      current.length = (i - begin) * kOscillationSampleTime;
      if (!first) {
        if (current.peak >= floor && current.length <= kOscillationLongestHalfCycle) {
          run.push_back(current);
        } else {
          close();
        }
      }
      first = false;
      current = HalfCycle{};
      positive = sign;
      begin = i;
    }
    if (std::fabs(r) > current.peak) {
      current.peak = std::fabs(r);
      current.peakTime = start + i * kOscillationSampleTime;
    }
  }
  close();
  return found;
}

}  // namespace tarvelo::sim

#include "validation/bench_recording.h"

#include <cmath>
#include <random>

#include "record/record_columns.h"
#include "run/comtrade_recorder.h"

namespace tarvelo::sim {
namespace {

// Standard normal numbers from a generator whose sequence the C++ standard
// fixes (std::normal_distribution's is left to the library).
struct Gaussian {
  std::mt19937_64 engine;
  bool spare = false;
  double next = 0.0;
  double operator()() {
    if (spare) {
      spare = false;
      return next;
    }
    double u1 = 0.0;
    do {
      u1 = static_cast<double>(engine() >> 11) * 0x1.0p-53;
    } while (u1 <= 0.0);
    const double u2 = static_cast<double>(engine() >> 11) * 0x1.0p-53;
    const double r = std::sqrt(-2.0 * std::log(u1));
    next = r * std::sin(2.0 * 3.14159265358979323846 * u2);
    spare = true;
    return r * std::cos(2.0 * 3.14159265358979323846 * u2);
  }
};

}  // namespace

bool WriteBenchRecording(const Scenario &scenario, const ControllerEntryPoints &controller,
                         const BenchRecordingSettings &settings, const std::string &stem,
                         std::string *error) {
  if (!(settings.from >= 0.0 && settings.to > settings.from &&
        settings.to <= scenario.duration - kControllerStep && settings.sampleRate > 0.0 &&
        settings.filterCutoff > 0.0)) {
    *error = "bench record: the window must lie within the run and rates be positive";
    return false;
  }
  const double phasePeak = scenario.plant.gridVoltage * std::sqrt(2.0 / 3.0);
  const double currentPeak =
      scenario.plant.ratedPower / (std::sqrt(3.0) * scenario.plant.gridVoltage) * std::sqrt(2.0);
  const double k =
      1.0 - std::exp(-2.0 * 3.14159265358979323846 * settings.filterCutoff * kControllerStep);
  // Two stages per signal: 3 voltages then 3 currents.
  std::array<double, 6> first{}, second{}, previous{};
  double previousTime = 0.0;
  Gaussian noise{std::mt19937_64(settings.seed)};
  std::vector<const RecordColumn *> columns;
  for (const char *name : {"grid_voltage_a", "grid_voltage_b", "grid_voltage_c",
                           "breaker_current_a", "breaker_current_b", "breaker_current_c"}) {
    columns.push_back(FindRecordColumn(name));
    if (columns.back() == nullptr) {
      *error = std::string("bench record: the simulator has no record column '") + name + "'";
      return false;
    }
  }
  ComtradeRecorder recorder;
  StartComtrade(&recorder, columns, 1);
  long sample = 0;
  RunClosedLoop(scenario, controller, [&](const StepRecord &step) {
    std::array<double, 6> x{};
    for (int p = 0; p < 3; ++p) {
      x[p] = step.plant.gridVoltage[p];
      x[3 + p] = step.plant.breakerCurrent[p];
    }
    std::array<double, 6> filtered{};
    for (int c = 0; c < 6; ++c) {
      first[c] += k * (x[c] - first[c]);
      second[c] += k * (first[c] - second[c]);
      filtered[c] = second[c];
    }
    // Every sample instant within (previous step, this step].
    while (true) {
      const double t = settings.from + static_cast<double>(sample) / settings.sampleRate;
      if (t > settings.to + 1e-12 || t > step.time || step.time == 0.0) break;
      const double w = (t - previousTime) / (step.time - previousTime);
      StepRecord out;
      out.time = t - settings.from;
      for (int p = 0; p < 3; ++p) {
        out.plant.gridVoltage[p] = previous[p] + w * (filtered[p] - previous[p]) +
                                   settings.voltageNoise * phasePeak * noise();
        out.plant.breakerCurrent[p] = previous[3 + p] + w * (filtered[3 + p] - previous[3 + p]) +
                                      settings.currentNoise * currentPeak * noise();
      }
      RecordComtradeStep(&recorder, out);
      ++sample;
    }
    previous = filtered;
    previousTime = step.time;
  });
  double trigger = 0.0;
  if (!scenario.events.empty()) trigger = scenario.events.front().start - settings.from;
  return WriteComtrade(recorder, stem, scenario.name + " bench record",
                       scenario.plant.gridFrequency, trigger > 0.0 ? trigger : 0.0, error);
}

}  // namespace tarvelo::sim

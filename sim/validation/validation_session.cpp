#include "validation/validation_session.h"

#include <cmath>
#include <cstdio>

#include "common/embedded_files.h"
#include "validation/quantity_filter.h"
#include "validation/recorded_setpoints.h"

namespace tarvelo::sim {

const char *ValidationPlotScript() { return EmbeddedText(EmbeddedKind::SCRIPT, "validation_plot"); }

bool RunValidation(const Recording &recording, const Scenario &scenario,
                   const ControllerEntryPoints &controller, const ValidationOptions &options,
                   ValidationRun *run, std::string *error) {
  if (!(options.leadIn >= 0.0)) {
    *error = "the lead-in must be 0 s or more";
    return false;
  }
  if (options.lowPassHz != 0.0 && !CheckLowPass(options.lowPassHz, kControllerStep, error))
    return false;
  // A record of another grid (60 Hz against a 50 Hz model) cannot be
  // compared: the meter's window and the source's turn are the model's.
  const double nominal = scenario.plant.gridFrequency;
  if (recording.frequency > 0.0 && std::abs(recording.frequency - nominal) > 0.01 * nominal) {
    *error = recording.path + ": line frequency " + std::to_string(recording.frequency) +
             " Hz, the scenario's grid is " + std::to_string(nominal) +
             " Hz; give a scenario of the record's grid";
    return false;
  }
  PlaybackSource playback;
  if (!BuildPlayback(recording, options.channels.voltage, options.leadIn,
                     scenario.plant.gridFrequency, kControllerStep, &playback, error))
    return false;
  const PocRatings ratings{scenario.plant.gridVoltage, scenario.plant.ratedPower,
                           scenario.plant.gridFrequency, kControllerStep};
  ValidationRun out;
  if (!MeasuredSeries(recording, options.channels, ratings, &out.measured, error)) return false;
  Scenario model = PlaybackScenario(scenario, playback, options.measuredAt);
  if (!AddRecordedSetpoints(recording, options.activeSetpoint, options.reactiveSetpoint,
                            static_cast<double>(playback.leadSteps) * kControllerStep, &model,
                            error))
    return false;
  const double ratedPower = scenario.plant.ratedPower;
  RunWithPlayback(model, playback, controller, [&](const StepRecord &step) {
    if (std::lround(step.time / kControllerStep) >= playback.leadSteps)
      AppendReading(&out.simulated, step.poc, ratedPower);
  });
  if (options.lowPassHz > 0.0) {
    const auto cycle = static_cast<std::size_t>(
        std::lround(1.0 / (scenario.plant.gridFrequency * kControllerStep)));
    LowPassQuantities(&out.measured, options.lowPassHz, cycle);
    LowPassQuantities(&out.simulated, options.lowPassHz, cycle);
  }
  out.result =
      CompareSeries(out.measured, out.simulated, options.tolerances, scenario.plant.gridFrequency);
  out.result.lowPassHz = options.lowPassHz;
  *run = std::move(out);
  return true;
}

bool WriteValidationSeries(const ValidationRun &run, const std::string &path, std::string *error) {
  std::FILE *file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    *error = path + ": cannot write";
    return false;
  }
  std::fputs("time [s],window,voltage_measured [pu]", file);
  for (Quantity q : kQuantities)
    std::fprintf(file, ",%s_measured [pu],%s_simulated [pu]", QuantityName(q), QuantityName(q));
  std::fputs("\n", file);
  const std::size_t count = std::min(run.measured.voltage.size(), run.simulated.voltage.size());
  for (std::size_t n = 0; n < count; n += 4) {
    const char *window = "";
    for (const WindowResult &w : run.result.windows) {
      if (static_cast<long>(n) >= w.window.from && static_cast<long>(n) < w.window.to)
        window = w.window.name.c_str();
    }
    std::fprintf(file, "%.6f,%s,%.6f", static_cast<double>(n) * run.measured.step, window,
                 run.measured.voltage[n]);
    for (std::size_t q = 0; q < kQuantities.size(); ++q)
      std::fprintf(file, ",%.6f,%.6f", run.measured.values[q][n], run.simulated.values[q][n]);
    std::fputs("\n", file);
  }
  const bool ok = std::ferror(file) == 0;
  if (std::fclose(file) != 0 || !ok) {
    *error = path + ": write failed";
    return false;
  }
  return true;
}

}  // namespace tarvelo::sim

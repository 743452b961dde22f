// One validation: the recording played into the model (playback_run.h), the
// simulated and measured quantities metered alike (quantity_series.h) and
// compared window by window (validation_result.h).
#ifndef TARVELO_SIM_VALIDATION_VALIDATION_SESSION_H
#define TARVELO_SIM_VALIDATION_VALIDATION_SESSION_H

#include <string>

#include "run/closed_loop.h"
#include "scenario/scenario.h"
#include "validation/playback_run.h"
#include "validation/quantity_series.h"
#include "validation/recording.h"
#include "validation/validation_result.h"
#include "validation/validation_tolerances.h"

namespace tarvelo::sim {

struct ValidationOptions {
  MeasuredChannels channels;
  // s of simulation before the record's first sample, on its first cycle
  // repeated: the controller starts and reaches the scenario's set-points.
  double leadIn = 7.5;
  MeasuredAt measuredAt = MeasuredAt::POINT_OF_CONNECTION;
  // Channels of recorded active / reactive power set-points (pu); empty:
  // the scenario's commands.
  std::string activeSetpoint;
  std::string reactiveSetpoint;
  ValidationTolerances tolerances;
  // Hz: the low-pass both series pass before comparison; 0: none.
  double lowPassHz = 0.0;
};

struct ValidationRun {
  QuantitySeries measured;
  QuantitySeries simulated;
  ValidationResult result;
};

// The scenario gives the plant, the controller's parameters and the host's
// commands (set-points) in simulation time; its grid events are not used.
bool RunValidation(const Recording &recording, const Scenario &scenario,
                   const ControllerEntryPoints &controller, const ValidationOptions &options,
                   ValidationRun *run, std::string *error);

// sim/plot/validation_plot.py, built in: draws validation.png from the
// series file of WriteValidationSeries.
const char *ValidationPlotScript();

// Both series and the windows as CSV (every 4th sample, 200 us), for plots.
bool WriteValidationSeries(const ValidationRun &run, const std::string &path, std::string *error);

}  // namespace tarvelo::sim

#endif

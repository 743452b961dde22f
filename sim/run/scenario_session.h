// One scenario run into an output folder: the closed loop with its CSV
// record, optional COMTRADE record, progress bar and summary.
#ifndef TARVELO_SIM_RUN_SCENARIO_SESSION_H
#define TARVELO_SIM_RUN_SCENARIO_SESSION_H

#include <functional>
#include <string>

#include "pq/harmonic_analysis.h"
#include "run/closed_loop.h"
#include "run/run_summary.h"
#include "scenario/scenario.h"

namespace tarvelo::sim {

struct SessionOptions {
  std::string folder;     // existing output folder
  bool csv = true;        // <folder>/<scenario>.csv
  bool comtrade = false;  // <folder>/<scenario>.cfg and .dat, also if the scenario asks
  bool progress = false;
  // Keep the voltage and current at the point of connection of every step
  // in the run's steady window (SteadyWindow), for the power-quality
  // analysis.
  bool pqSamples = false;
  // Sees every step after the records (the compliance report's series).
  std::function<void(const StepRecord &)> observer;
};

struct SessionResult {
  RunSummary summary;
  double wallSeconds = 0.0;  // closed loop and records, without plots
  std::string csvPath;
  std::string fineCsvPath;  // <scenario>_fine.csv, when the scenario asks for a fine record
  // With pq_samples: grid_voltage and breaker_current of each step in the
  // steady window (empty when the window lies outside the run).
  PhaseRecord pqVoltage, pqCurrent;
};

bool RunScenarioSession(const Scenario &scenario, const ControllerEntryPoints &controller,
                        const SessionOptions &options, SessionResult *result, std::string *error);

}  // namespace tarvelo::sim

#endif

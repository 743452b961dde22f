// The one run driver: a scenario's closed loop with its summary, and, into
// an output folder, its CSV record, optional COMTRADE and fine records and
// progress bar. The command, the sweep's cases and the Python worker all run
// through it; a caller that needs every step gets it through `observer`.
#ifndef TARVELO_SIM_RUN_SCENARIO_SESSION_H
#define TARVELO_SIM_RUN_SCENARIO_SESSION_H

#include <functional>
#include <string>

#include "pq/harmonic_analysis.h"
#include "run/closed_loop.h"
#include "run/run_record.h"
#include "run/run_summary.h"
#include "run/steady_start.h"
#include "scenario/scenario.h"

namespace tarvelo::sim {

struct SessionOptions {
  // False: no file at all, whatever the options below or the scenario's
  // [record] ask (a study case keeps only its summary in memory).
  bool records = true;
  std::string folder;  // existing output folder
  bool csv = true;     // the record: <folder>/<scenario> and the format's extension
  RecordFormat format = RecordFormat::CSV;
  bool comtrade = false;  // also <folder>/<scenario>.cfg and .dat, as if the scenario asks
  bool progress = false;
  // Keep the voltage and current at the point of connection of every step
  // in the run's steady window (SteadyWindow), for the power-quality
  // analysis.
  bool pqSamples = false;
  // Sees every step after the records (the compliance report's series).
  std::function<void(const StepRecord &)> observer;
  // Begin at the scenario's steady state (run/steady_start.h) instead of
  // standstill; the controller is then this one, not the entry points.
  const SteadyStartSetup *steady = nullptr;
};

struct SessionResult {
  RunSummary summary;
  long steps = 0;            // controller steps run
  double wallSeconds = 0.0;  // closed loop and records, without plots
  std::string recordPath;    // the record in the chosen format (COMTRADE: its .cfg)
  std::string fineCsvPath;   // <scenario>_fine.csv, when the scenario asks for a fine record
  // With pq_samples: grid_voltage and breaker_current of each step in the
  // steady window (empty when the window lies outside the run).
  PhaseRecord pqVoltage, pqCurrent;
  RunStart start;  // where the run began
};

bool RunScenarioSession(const Scenario &scenario, const ControllerEntryPoints &controller,
                        const SessionOptions &options, SessionResult *result, std::string *error);

}  // namespace tarvelo::sim

#endif

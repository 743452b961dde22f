// Grid events the run placed where they test something other than a
// connected converter: before the breaker closed, or in a run that never
// connected. Each is a warning, one line, for the program to print.
#ifndef TARVELO_SIM_RUN_EVENT_TIMING_H
#define TARVELO_SIM_RUN_EVENT_TIMING_H

#include <string>
#include <vector>

#include "run/run_summary.h"
#include "scenario/scenario.h"

namespace tarvelo::sim {

std::vector<std::string> EventsBeforeConnection(const Scenario &scenario,
                                                const RunSummary &summary);

}  // namespace tarvelo::sim

#endif

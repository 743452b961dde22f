// Writes a scenario back as TOML text that the scenario reader reads into
// the same values: every number in its SI unit, in the shortest form that
// reads back as the same double.
#ifndef TARVELO_SIM_SCENARIO_SCENARIO_WRITER_H
#define TARVELO_SIM_SCENARIO_SCENARIO_WRITER_H

#include <string>

#include "scenario/scenario.h"

namespace tarvelo::sim {

std::string WriteScenario(const Scenario &scenario);

// The [[event]] kind name of a grid event kind ("voltage", "fault", ...),
// and the kind of a name (false if unknown).
const char *GridEventKindName(GridEventKind kind);
bool GridEventKindFromName(const std::string &name, GridEventKind *kind);

}  // namespace tarvelo::sim

#endif

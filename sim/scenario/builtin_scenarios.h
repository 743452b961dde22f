// The scenarios compiled into the program (sim/scenarios/*.toml).
#ifndef TARVELO_SIM_SCENARIO_BUILTIN_SCENARIOS_H
#define TARVELO_SIM_SCENARIO_BUILTIN_SCENARIOS_H

#include <string>
#include <vector>

#include "scenario/scenario.h"
#include "scenario/scenario_reader.h"

namespace tarvelo::sim {

std::vector<std::string> BuiltinScenarioNames();

// Reads a built-in scenario by name; false if there is none of that name or
// (a build defect) it does not read.
bool LoadBuiltinScenario(const std::string &name, Scenario *scenario, std::string *error,
                         const std::vector<ScenarioOverride> &overrides = {});

// A path ending in .toml (or naming an existing file or folder) is read from
// disk; anything else is looked up among the built-in scenarios.
bool LoadScenario(const std::string &nameOrPath, Scenario *scenario, std::string *error,
                  const std::vector<ScenarioOverride> &overrides = {});

// The description of each built-in scenario, by name.
std::string BuiltinScenarioList();

}  // namespace tarvelo::sim

#endif

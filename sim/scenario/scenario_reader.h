// Reads a scenario from TOML text. Every mistake (unknown key, wrong unit,
// negative duration, misspelt signal) is reported with file and line before
// anything runs.
#ifndef TARVELO_SIM_SCENARIO_SCENARIO_READER_H
#define TARVELO_SIM_SCENARIO_SCENARIO_READER_H

#include <string>

#include "scenario/scenario.h"

namespace tarvelo::sim {

// `origin` names the text in messages ("sim/scenarios/default.toml").
// Returns false with "origin:line:column: message" in *error.
bool ReadScenario(const std::string &text, const std::string &origin, Scenario *scenario,
                  std::string *error);

bool ReadScenarioFile(const std::string &path, Scenario *scenario, std::string *error);

}  // namespace tarvelo::sim

#endif

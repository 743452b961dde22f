// Reads a scenario from TOML text. Every mistake (unknown key, wrong unit,
// negative duration, misspelt signal) is reported with file and line before
// anything runs.
#ifndef TARVELO_SIM_SCENARIO_SCENARIO_READER_H
#define TARVELO_SIM_SCENARIO_SCENARIO_READER_H

#include <string>
#include <vector>

#include "scenario/scenario.h"

namespace tarvelo::sim {

// A change to one scenario value from the command line:
// `--set KEY=VALUE`, KEY dotted (plant.short_circuit_ratio, duration,
// event.0.magnitude, command.1.active_power, controller.parameters.12),
// VALUE a TOML value or plain text ("9.5 s"). `--set KEY=` and `--unset KEY`
// remove the key (or a whole [[event]] or [[command]] by its index).
// Applied before the scenario is read, so it is checked exactly as the file
// is.
struct ScenarioOverride {
  std::string key;
  std::string value;  // empty: the key is removed
};

// Splits "KEY=VALUE" (an empty VALUE removes KEY); false with a message if
// there is no '=' or no KEY.
bool ParseOverride(const std::string &argument, ScenarioOverride *overrideValue,
                   std::string *error);
// The change `--unset KEY` makes; false with a message when KEY is empty or
// holds '='.
bool ParseUnset(const std::string &key, ScenarioOverride *overrideValue, std::string *error);

// `origin` names the text in messages ("sim/scenarios/default.toml").
// Returns false with every mistake in *error, one a line, each
// "origin:line:column: message" (or "--set KEY=VALUE: message").
// Warnings (an event after the end) go to scenario->warnings.
bool ReadScenario(const std::string &text, const std::string &origin, Scenario *scenario,
                  std::string *error, const std::vector<ScenarioOverride> &overrides = {});

bool ReadScenarioFile(const std::string &path, Scenario *scenario, std::string *error,
                      const std::vector<ScenarioOverride> &overrides = {});

}  // namespace tarvelo::sim

#endif

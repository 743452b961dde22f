// The options every command that reads scenarios takes to change them:
// --set KEY=VALUE, --set KEY= and --unset KEY.
#ifndef TARVELO_CLI_SCENARIO_OPTIONS_H
#define TARVELO_CLI_SCENARIO_OPTIONS_H

#include <string>
#include <vector>

#include "scenario/scenario_reader.h"

namespace tarvelo {

enum class OptionTaken {
  NOT_MINE,  // argv[*i] is another option
  TAKEN,     // read, *i on its value
  FAILED,    // one of them, but its value is missing or wrong: *error says why
};

// Takes --set or --unset at argv[*i] with its value (argv[*i + 1]) into
// *overrides, moving *i onto the value.
OptionTaken TakeScenarioOption(int argc, char **argv, int *i,
                               std::vector<sim::ScenarioOverride> *overrides, std::string *error);

// The command-line spelling of one change ("KEY=VALUE", or "KEY=" for a
// removal), as a scenario set's fingerprint records it.
std::string OverrideText(const sim::ScenarioOverride &change);

}  // namespace tarvelo

#endif

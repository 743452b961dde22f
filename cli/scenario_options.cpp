/*
 * Reads the scenario options --set and --unset from argv into a list of overrides, and spells one
 * override back as its command-line text.
 */
#include "scenario_options.h"

namespace tarvelo {

OptionTaken TakeScenarioOption(int argc, char **argv, int *i,
                               std::vector<sim::ScenarioOverride> *overrides, std::string *error) {
  const std::string option = argv[*i];
  if (option != "--set" && option != "--unset") return OptionTaken::NOT_MINE;
  if (*i + 1 >= argc) {
    *error = option + " needs a value";
    return OptionTaken::FAILED;
  }
  // *i moves onto the value before parsing, so a FAILED parse leaves it there; a missing value
  // leaves it on the option.
  const std::string value = argv[++*i];
  sim::ScenarioOverride change;
  const bool ok = option == "--set" ? sim::ParseOverride(value, &change, error)
                                    : sim::ParseUnset(value, &change, error);
  if (!ok) return OptionTaken::FAILED;
  overrides->push_back(change);
  return OptionTaken::TAKEN;
}

std::string OverrideText(const sim::ScenarioOverride &change) {
  return change.key + "=" + change.value;
}

}  // namespace tarvelo

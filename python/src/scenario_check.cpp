/*
 * Checks what Python passes in before it reaches the controller or the simulator. A parameter
 * vector is checked element by element against the parameter table's range. A scenario is checked
 * by writing it as TOML and reading it back with the scenario reader, so both paths report errors
 * in the reader's own wording.
 */
#include "scenario_check.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "scenario/scenario_reader.h"
#include "scenario/scenario_writer.h"
#include "tarvelo/parameters.h"

namespace tarvelo::python {

bool CheckParameterVector(const double *values, std::size_t count, std::string *error) {
  // The count must match the table size exactly, because the loop below indexes values by each
  // table entry's element.
  if (count != kParameters.size()) {
    *error = "parameters: expected " + std::to_string(kParameters.size()) +
             " values (the ParameterVector), got " + std::to_string(count);
    return false;
  }
  for (const ParameterInfo &info : kParameters) {
    const double value = values[info.element];
    // NaN fails both comparisons and infinity fails isfinite, so either one falls through to the
    // message.
    if (value >= info.minimum && value <= info.maximum && std::isfinite(value)) continue;
    // In the scenario reader's words.
    char message[300];
    std::snprintf(message, sizeof message,
                  "parameters: %s (element %d) = %g is outside its meaningful range %g to %g%s%s",
                  info.name, info.element, value, info.minimum, info.maximum,
                  std::strcmp(info.unit, "1") == 0 ? "" : " ",
                  std::strcmp(info.unit, "1") == 0 ? "" : info.unit);
    *error = message;
    return false;
  }
  return true;
}

std::string ToTomlOrigin(const sim::Scenario &scenario) {
  return (scenario.name.empty() ? std::string("scenario") : scenario.name) + ".toml (to_toml())";
}

bool CheckScenario(const sim::Scenario &scenario, sim::Scenario *checked, std::string *error) {
  // The text is read under the to_toml() origin, so any message points at a line of that written
  // text.
  if (!sim::ReadScenario(sim::WriteScenario(scenario), ToTomlOrigin(scenario), checked, error))
    return false;
  // The read-back copy carries the to_toml() origin it was read under; the caller's own origin is
  // restored for later use.
  checked->origin = scenario.origin;
  return true;
}

}  // namespace tarvelo::python

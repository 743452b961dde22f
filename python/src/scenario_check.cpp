#include "scenario_check.h"

#include <algorithm>
#include <cmath>

#include "scenario/scenario_reader.h"
#include "scenario/scenario_writer.h"
#include "tarvelo/parameters.h"

namespace tarvelo::python {

bool CheckParameterVector(const double *values, std::size_t count, std::string *error) {
  if (count != kParameters.size()) {
    *error = "parameters: expected " + std::to_string(kParameters.size()) + " values (the ParameterVector), got " +
             std::to_string(count);
    return false;
  }
  for (std::size_t k = 0; k < count; ++k) {
    if (!std::isfinite(values[k])) {
      *error = "parameters: element " + std::to_string(k) + " (" + kParameters[k].name + ") is not a finite number";
      return false;
    }
  }
  return true;
}

std::string ToTomlOrigin(const sim::Scenario &scenario) {
  return (scenario.name.empty() ? std::string("scenario") : scenario.name) + ".toml (to_toml())";
}

bool CheckScenario(const sim::Scenario &scenario, sim::Scenario *checked, std::string *error) {
  const std::string origin = ToTomlOrigin(scenario);
  const std::string text = sim::WriteScenario(scenario);
  if (!sim::ReadScenario(text, origin, checked, error)) return false;
  if (!CheckParameterVector(checked->controller_parameters.data(), checked->controller_parameters.size(), error)) {
    // At the line of the vector in the text.
    const std::size_t at = text.find("\nparameters = [");
    const long line = 2 + static_cast<long>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
    *error = origin + ":" + std::to_string(line) + ":1: [controller] " + *error;
    return false;
  }
  checked->origin = scenario.origin;
  return true;
}

}  // namespace tarvelo::python

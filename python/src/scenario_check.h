// Checks of what Python hands to the controller and the simulator.
#ifndef TARVELO_PYTHON_SCENARIO_CHECK_H
#define TARVELO_PYTHON_SCENARIO_CHECK_H

#include <cstddef>
#include <string>

#include "scenario/scenario.h"

namespace tarvelo::python {

// Every element within the range the parameter table calls meaningful (and
// finite), as the scenario reader requires; else false with the reader's
// message ("parameters: lv_reactive_gain (element 12) = nan is outside its
// meaningful range 0 to 10 1").
bool CheckParameterVector(const double *values, std::size_t count, std::string *error);

// A scenario changed in Python is checked as the command checks a file: it
// is written as TOML and read back, so every rule of the reader applies and
// a message points at a line of that text (to_toml()). On success *checked
// holds the scenario as read back.
bool CheckScenario(const sim::Scenario &scenario, sim::Scenario *checked, std::string *error);

// The origin named in messages about a scenario's to_toml() text.
std::string ToTomlOrigin(const sim::Scenario &scenario);

}  // namespace tarvelo::python

#endif

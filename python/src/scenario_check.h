// Validation shared by the Python module and the simulation worker.
#ifndef TARVELO_PYTHON_SCENARIO_CHECK_H
#define TARVELO_PYTHON_SCENARIO_CHECK_H

#include <cstddef>
#include <string>

#include "scenario/scenario.h"

namespace tarvelo::python {

// Every element finite; else false with a message naming the element and its
// parameter ("parameters: element 4 (active_power_loop_kp) is not a finite
// number").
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

// The parts of the _tarvelo extension module, one per file.
#ifndef TARVELO_PYTHON_BINDINGS_H
#define TARVELO_PYTHON_BINDINGS_H

#include <pybind11/pybind11.h>

#include <stdexcept>

namespace tarvelo::python {

// Raised as tarvelo.ScenarioError (a ValueError) and tarvelo.LibraryError
// (an OSError), with the message the command prints after "tarvelo sim: ".
struct ScenarioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct LibraryError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void BindTables(pybind11::module_ &m);
void BindController(pybind11::module_ &m);
void BindScenario(pybind11::module_ &m);

}  // namespace tarvelo::python

#endif

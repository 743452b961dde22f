// _tarvelo: the extension module under the tarvelo package. It reaches the
// controller only through the host loader, and the simulator through its
// scenario reader and writer; runs of the simulator happen in the worker
// program (simulate_worker.cpp), one process per run.
#include "bindings.h"

PYBIND11_MODULE(_tarvelo, m) {
  m.doc() = "Tarvelo controller and simulator bindings (use the tarvelo package)";
  pybind11::register_exception<tarvelo::python::ScenarioError>(m, "ScenarioError",
                                                               PyExc_ValueError);
  pybind11::register_exception<tarvelo::python::LibraryError>(m, "LibraryError", PyExc_OSError);
  tarvelo::python::BindTables(m);
  tarvelo::python::BindController(m);
  tarvelo::python::BindScenario(m);
}

// The signal and parameter tables of include/tarvelo, and the simulator's
// catalogues (record columns, plant parameters, built-in scenarios), as
// plain tuples; the Python package turns them into named tuples.
#include <pybind11/stl.h>

#include "bindings.h"
#include "common/embedded_files.h"
#include "plant/plant_parameters.h"
#include "record/record_columns.h"
#include "scenario/builtin_scenarios.h"
#include "tarvelo/parameters.h"
#include "tarvelo/signals.h"
#include "tarvelo_loader.h"

namespace py = pybind11;

namespace tarvelo::python {
namespace {

// Flattens one 22-entry signal table into a list of tuples in table order. Both kInputSignals and
// kOutputSignals are passed here, so the one helper serves both.
py::list Signals(const std::array<SignalInfo, 22> &table) {
  py::list out;
  for (const auto &s : table)
    out.append(py::make_tuple(s.element, s.name, s.unit, s.scale, s.description));
  return out;
}

}  // namespace

// Registers the table accessors on the given module. Each call builds a fresh Python list, so a
// caller that changes the list leaves the C++ tables as they were.
void BindTables(py::module_ &m) {
  m.def(
      "input_signals", [] { return Signals(kInputSignals); },
      "(element, name, unit, scale, description) of the 22 inputs");
  m.def(
      "output_signals", [] { return Signals(kOutputSignals); },
      "(element, name, unit, scale, description) of the 22 outputs");
  m.def(
      "parameter_table",
      [] {
        py::list out;
        for (const auto &p : kParameters) {
          // The field order here and in the docstring must agree, since the package turns these
          // tuple positions into named fields.
          out.append(py::make_tuple(p.element, p.name, p.unit, p.group, p.defaultValue, p.minimum,
                                    p.maximum, p.actsAfterStartup, p.read, p.description));
        }
        return out;
      },
      "(element, name, unit, group, default, minimum, maximum, acts_after_startup, read, "
      "description) of the 20 "
      "parameters");
  m.def(
      "record_columns",
      [] {
        py::list out;
        for (const auto &c : sim::RecordCatalogue()) {
          out.append(py::make_tuple(c.name, c.unit, c.description, c.digital, c.label));
        }
        return out;
      },
      "(name, unit, description, digital, label) of every signal a simulation can record");
  m.def(
      "plant_parameter_table",
      [] {
        py::list out;
        for (const auto &p : sim::kPlantParameterTable) {
          out.append(py::make_tuple(p.key, sim::UnitSymbol(p.dimension),
                                    sim::PlantParameters{}.*(p.member), p.description));
        }
        return out;
      },
      "(key, unit, default, description) of the plant parameters");
  m.def("builtin_scenario_names", &sim::BuiltinScenarioNames);
  // Copied into a std::string so that Python receives its own str, not a pointer into the
  // program's static text.
  m.def(
      "plot_script_text", [] { return std::string(sim::PlotScriptText()); },
      "the plot script the command runs after `tarvelo sim`");
  m.def("library_file_name", [] { return std::string(ControllerLibraryFileName()); });
}

}  // namespace tarvelo::python

// Scenarios as the simulator holds them, readable and changeable from
// Python. Loading, checking and writing go through the simulator's own
// reader and writer, so a scenario changed in Python meets the rules (and
// the messages) of a scenario file.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl_bind.h>

#include <cmath>

#include "bindings.h"
#include "plant/plant_parameters.h"
#include "scenario/builtin_scenarios.h"
#include "scenario/scenario.h"
#include "scenario/scenario_reader.h"
#include "scenario/scenario_writer.h"
#include "scenario_check.h"
#include "tarvelo/parameters.h"

namespace py = pybind11;
using tarvelo::sim::CommandPoint;
using tarvelo::sim::GridEvent;

PYBIND11_MAKE_OPAQUE(std::vector<CommandPoint>)
PYBIND11_MAKE_OPAQUE(std::vector<GridEvent>)

namespace tarvelo::python {
namespace {

using namespace sim;

std::string Phases(const std::array<bool, 3> &phases) {
  std::string letters;
  for (int k = 0; k < 3; ++k) {
    if (phases[k]) letters += static_cast<char>('a' + k);
  }
  return letters;
}

std::array<bool, 3> ParsePhases(const std::string &letters) {
  std::array<bool, 3> phases{false, false, false};
  for (char c : letters) {
    if (c < 'a' || c > 'c' || phases[c - 'a'])
      throw py::value_error("phases: '" + letters + "' is not a set of a, b, c");
    phases[c - 'a'] = true;
  }
  return phases;
}

std::string Float(double value) { return py::repr(py::float_(value)).cast<std::string>(); }

std::string Repr(const Scenario &s) {
  return "<tarvelo.Scenario '" + s.name + "' from " + s.origin + ": " + Float(s.duration) + " s, " +
         std::to_string(s.commands.size()) + " commands, " + std::to_string(s.events.size()) +
         " events>";
}

// The fields the event's kind reads, as its [[event]] table has them.
std::string EventRepr(const GridEvent &e) {
  std::string text =
      std::string("GridEvent('") + GridEventKindName(e.kind) + "', start=" + Float(e.start);
  if (std::isfinite(e.duration)) text += ", duration=" + Float(e.duration);
  switch (e.kind) {
    case GridEventKind::VOLTAGE:
      if (e.retainedAtConnection >= 0.0) {
        text += ", retained_at_connection=" + Float(e.retainedAtConnection) + ", phases='" +
                Phases(e.phases) + "'";
        break;
      }
      text += ", magnitude=" + Float(e.magnitude) + ", phases='" + Phases(e.phases) +
              "', phase_jump=" + Float(e.phaseJump);
      break;
    case GridEventKind::VOLTAGE_RAMP:
    case GridEventKind::FREQUENCY_RAMP:
      if (std::isfinite(e.hold)) text += ", hold=" + Float(e.hold);
      text += ", from_=" + Float(e.from) + ", to=" + Float(e.to);
      break;
    case GridEventKind::PHASE_TO_PHASE:
      text += ", magnitude=" + Float(e.magnitude) + ", phases='" + Phases(e.phases) + "'";
      break;
    case GridEventKind::LOSS_OF_VOLTAGE: break;
    case GridEventKind::FREQUENCY_STEP: text += ", to=" + Float(e.to); break;
    case GridEventKind::FAULT:
      text += ", resistance=" + Float(e.resistance) + ", phases='" + Phases(e.phases) + "'";
      break;
  }
  return text + ")";
}

void BindPlant(py::module_ &m) {
  auto plant =
      py::class_<PlantParameters>(m, "PlantParameters",
                                  "Plant around the controller; every value in its SI unit "
                                  "(tarvelo.plant_parameters lists units and meanings)");
  plant.def(py::init<>());
  // One property per row of the plant parameter table.
  for (const auto &info : kPlantParameterTable) {
    const auto member = info.member;
    plant.def_property(
        info.key, [member](const PlantParameters &p) { return p.*member; },
        [member](PlantParameters &p, double value) { p.*member = value; },
        (std::string(info.description) + " [" + UnitSymbol(info.dimension) + "]").c_str());
  }
  plant.def("to_dict", [](const PlantParameters &p) {
    py::dict out;
    for (const auto &info : kPlantParameterTable) out[info.key] = p.*(info.member);
    return out;
  });
  plant.def("__repr__", [](const PlantParameters &p) {
    std::string text = "PlantParameters(";
    for (const auto &info : kPlantParameterTable) {
      text +=
          std::string(text.back() == '(' ? "" : ", ") + info.key + "=" + Float(p.*(info.member));
    }
    return text + ")";
  });
}

void BindEvents(py::module_ &m) {
  py::class_<GridEvent>(m, "GridEvent",
                        "A grid disturbance ([[event]] of a scenario file); times in s")
      .def(py::init([](const std::string &kind) {
             GridEvent e;
             if (!GridEventKindFromName(kind, &e.kind))
               throw py::value_error("[[event]] kind '" + kind + "' unknown");
             return e;
           }),
           py::arg("kind") = "voltage")
      .def_property(
          "kind", [](const GridEvent &e) { return std::string(GridEventKindName(e.kind)); },
          [](GridEvent &e, const std::string &kind) {
            if (!GridEventKindFromName(kind, &e.kind))
              throw py::value_error("[[event]] kind '" + kind + "' unknown");
          })
      .def_readwrite("start", &GridEvent::start, "s")
      .def_readwrite("duration", &GridEvent::duration,
                     "s; inf: lasts for ever; ramps: the ramp time")
      .def_readwrite("hold", &GridEvent::hold, "s, ramps: how long the end value is held")
      .def_readwrite("magnitude", &GridEvent::magnitude, "pu")
      .def_property(
          "phases", [](const GridEvent &e) { return Phases(e.phases); },
          [](GridEvent &e, const std::string &letters) { e.phases = ParsePhases(letters); },
          "phase letters, 'abc'")
      .def_readwrite("phase_jump", &GridEvent::phaseJump, "rad")
      .def_readwrite("retained_at_connection", &GridEvent::retainedAtConnection,
                     "pu, voltage events instead of magnitude: the voltage the point of "
                     "connection keeps with the converter disconnected; -1: not given")
      .def_readwrite("from_", &GridEvent::from, "pu or Hz, ramps (the file's 'from')")
      .def_readwrite("to", &GridEvent::to, "pu or Hz")
      .def_readwrite("resistance", &GridEvent::resistance, "ohm per phase, fault branch")
      .def("__repr__", &EventRepr);
  py::bind_vector<std::vector<GridEvent>>(m, "GridEventList");

  py::class_<CommandPoint>(m, "CommandPoint",
                           "Host commands from `time` (s) on; None keeps the previous value")
      .def(py::init<>())
      .def_readwrite("time", &CommandPoint::time)
      .def_readwrite("run", &CommandPoint::run)
      .def_readwrite("mode", &CommandPoint::mode)
      .def_readwrite("active_power", &CommandPoint::activePower, "pu of 1725 kW")
      .def_readwrite("reactive_power", &CommandPoint::reactivePower, "pu of 1725 kvar")
      .def("__repr__", [](const CommandPoint &c) {
        auto field = [](const char *name, const std::optional<double> &v) {
          return v ? std::string(", ") + name + "=" + Float(*v) : std::string();
        };
        return "CommandPoint(time=" + Float(c.time) + field("run", c.run) + field("mode", c.mode) +
               field("active_power", c.activePower) + field("reactive_power", c.reactivePower) +
               ")";
      });
  py::bind_vector<std::vector<CommandPoint>>(m, "CommandList");
}

void BindSettings(py::module_ &m) {
  py::class_<RecordSettings>(m, "RecordSettings")
      .def_readwrite("interval", &RecordSettings::interval, "s between recorded rows")
      .def_readwrite("signals", &RecordSettings::signals,
                     "recorded signals; empty: all (assign a new list)")
      .def_readwrite("comtrade", &RecordSettings::comtrade);
  py::class_<CheckCriteria>(m, "CheckCriteria",
                            "Pass criteria; a negative tolerance or time leaves one out")
      .def_readwrite("connected_at_end", &CheckCriteria::connectedAtEnd)
      .def_readwrite("no_trip", &CheckCriteria::noTrip)
      .def_readwrite("reactive_current_tolerance", &CheckCriteria::reactiveCurrentTolerance)
      .def_readwrite("reactive_power_tolerance", &CheckCriteria::reactivePowerTolerance)
      .def_readwrite("recovery_time", &CheckCriteria::recoveryTime, "s")
      .def_readwrite("recovery_band", &CheckCriteria::recoveryBand)
      .def_readwrite("steady_power_tolerance", &CheckCriteria::steadyPowerTolerance)
      .def_readwrite("steady_reactive_power_tolerance",
                     &CheckCriteria::steadyReactivePowerTolerance)
      .def_readwrite("reactive_current_band", &CheckCriteria::reactiveCurrentBand,
                     "pu of rated current")
      .def_readwrite("reactive_current_rise_time", &CheckCriteria::reactiveCurrentRiseTime, "s")
      .def_readwrite("reactive_current_settling_time", &CheckCriteria::reactiveCurrentSettlingTime,
                     "s")
      .def_readwrite("reactive_current_settling_band", &CheckCriteria::reactiveCurrentSettlingBand,
                     "pu")
      .def_readwrite("active_power_recovery_90", &CheckCriteria::activePowerRecovery90, "s")
      .def_readwrite("peak_current_limit", &CheckCriteria::peakCurrentLimit, "A, phase peak")
      .def_readwrite("no_pole_slip", &CheckCriteria::noPoleSlip)
      .def_readwrite("trip_fault_word", &CheckCriteria::tripFaultWord, "0: no trip expected")
      .def_readwrite("trip_after", &CheckCriteria::tripAfter, "s")
      .def_readwrite("trip_before", &CheckCriteria::tripBefore, "s")
      .def_readwrite("stay_connected_for", &CheckCriteria::stayConnectedFor, "s")
      .def_readwrite("expected_failure", &CheckCriteria::expectedFailure);
}

// What reads but looks unintended (an event after the end) becomes a Python
// warning, as the command prints it before it runs.
void Warn(const Scenario &s) {
  for (const std::string &warning : s.warnings) {
    if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 2) != 0) throw py::error_already_set();
  }
}

Scenario Load(const std::string &nameOrPath) {
  Scenario s;
  std::string error;
  if (!LoadScenario(nameOrPath, &s, &error)) throw ScenarioError(error);
  Warn(s);
  return s;
}

Scenario FromToml(const std::string &text, const std::string &origin) {
  Scenario s;
  std::string error;
  if (!ReadScenario(text, origin, &s, &error)) throw ScenarioError(error);
  Warn(s);
  return s;
}

Scenario Checked(const Scenario &s) {
  Scenario checked;
  std::string error;
  if (!CheckScenario(s, &checked, &error)) throw ScenarioError(error);
  Warn(checked);
  return checked;
}

int ParameterIndex(const std::string &name) {
  const int index = FindParameter(name.c_str());
  if (index < 0) throw py::key_error("no controller parameter '" + name + "'");
  return index;
}

void BindScenarioClass(py::module_ &m) {
  py::class_<Scenario>(m, "Scenario")
      .def(py::init<>())
      .def_static(
          "load", &Load, py::arg("name_or_path"),
          "a scenario file (a path ending in .toml or naming a file) or a built-in scenario")
      .def_static("from_toml", &FromToml, py::arg("text"), py::arg("origin") = "<string>")
      .def_readwrite("name", &Scenario::name)
      .def_readwrite("description", &Scenario::description)
      .def_readonly("origin", &Scenario::origin)
      .def_readwrite("duration", &Scenario::duration, "s")
      .def_readwrite("plant", &Scenario::plant)
      .def_property(
          "controller_parameters",
          // A view on the scenario's own ParameterVector: element writes change it.
          [](py::object self) {
            Scenario &s = self.cast<Scenario &>();
            return py::array_t<double>(s.controllerParameters.size(), s.controllerParameters.data(),
                                       self);
          },
          [](Scenario &s, const std::vector<double> &values) {
            if (values.size() != s.controllerParameters.size()) {
              throw py::value_error(
                  "parameters: expected an array of 20 numbers (the ParameterVector)");
            }
            std::copy(values.begin(), values.end(), s.controllerParameters.begin());
          })
      .def(
          "set_parameter",
          [](Scenario &s, const std::string &name, double value) {
            s.controllerParameters[ParameterIndex(name)] = value;
          },
          py::arg("name"), py::arg("value"))
      .def(
          "parameter",
          [](const Scenario &s, const std::string &name) {
            return s.controllerParameters[ParameterIndex(name)];
          },
          py::arg("name"))
      .def_readwrite("commands", &Scenario::commands)
      .def_readwrite("events", &Scenario::events)
      .def_readwrite("record", &Scenario::record)
      .def_readwrite("check", &Scenario::check)
      .def_property(
          "steady_window",
          [](const Scenario &s) -> py::object {
            if (s.steadyFrom < 0.0 && s.steadyTo < 0.0) return py::none();
            return py::make_tuple(s.steadyFrom, s.steadyTo);
          },
          [](Scenario &s, const std::optional<std::pair<double, double>> &window) {
            s.steadyFrom = window ? window->first : -1.0;
            s.steadyTo = window ? window->second : -1.0;
          },
          "(from, to) in s, or None: the half second before the first event")
      .def("to_toml", [](const Scenario &s) { return WriteScenario(s); })
      .def("validate", &Checked,
           "raises ScenarioError as the command would; returns the scenario as read back")
      .def("copy", [](const Scenario &s) { return s; })
      .def("__copy__", [](const Scenario &s) { return s; })
      .def("__deepcopy__", [](const Scenario &s, py::dict) { return s; })
      .def("__repr__", &Repr);
  m.def("to_toml_origin", [](const Scenario &s) { return ToTomlOrigin(s); });
}

}  // namespace

void BindScenario(py::module_ &m) {
  BindPlant(m);
  BindEvents(m);
  BindSettings(m);
  BindScenarioClass(m);
}

}  // namespace tarvelo::python

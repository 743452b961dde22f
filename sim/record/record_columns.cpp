#include "record/record_columns.h"

#include <algorithm>
#include <cmath>

#include "plant/plant_parameters.h"
#include "tarvelo/fault_bits.h"
#include "tarvelo/signals.h"

namespace tarvelo::sim {
namespace {

// The controller's power-invariant dq amperes at rated current.
constexpr double kDqRatedCurrent = 2500.0;

void AddPhases(std::vector<RecordColumn> *columns, const std::string &stem, const char *unit,
               const std::string &what, Phases PlantSignals::*member) {
  const char *letters[] = {"a", "b", "c"};
  // Plant currents are instantaneous phase values, not dq amperes.
  const std::string base =
      std::string(unit) == "A" ? " (instantaneous; rated amplitude 2041 A peak)" : "";
  for (int k = 0; k < 3; ++k) {
    columns->push_back({stem + "_" + letters[k], unit, what + ", phase " + letters[k] + base, false,
                        [member, k](const StepRecord &r) { return (r.plant.*member)[k]; }});
  }
}

// The meter at the point of connection (plant/poc_meter.h): one-cycle
// fundamental values of the PoC voltage and the breaker current (so, like
// the breaker power, without the grid's share of a fault at the connection).
void AddMeterColumns(std::vector<RecordColumn> *c) {
  auto add = [c](const char *name, const char *unit, const char *what,
                 double (*value)(const StepRecord &)) {
    c->push_back({name, unit, what, false, value});
  };
  add("poc_voltage_pos", "pu",
      "positive-sequence voltage at the point of connection, one-cycle DFT, pu of 690 V",
      [](const StepRecord &r) { return r.poc.voltagePosPu; });
  add("poc_voltage_neg", "pu", "negative-sequence voltage at the point of connection, pu of 690 V",
      [](const StepRecord &r) { return r.poc.voltageNegPu; });
  add("poc_current_pos", "pu",
      "positive-sequence breaker current, pu of rated current (2041 A phase peak = 2500 A "
      "power-invariant dq)",
      [](const StepRecord &r) { return r.poc.currentPosPu; });
  add("poc_current_neg", "pu", "negative-sequence breaker current, pu of rated current",
      [](const StepRecord &r) { return r.poc.currentNegPu; });
  add("poc_active_current", "pu",
      "positive-sequence active current through the breaker at the point of connection, pu of "
      "rated current",
      [](const StepRecord &r) { return r.poc.activeCurrentPu; });
  add("poc_reactive_current", "pu",
      "positive-sequence reactive current through the breaker at the point of connection, "
      "delivered (overexcited) positive, pu of rated current",
      [](const StepRecord &r) { return r.poc.reactiveCurrentPu; });
  add("poc_active_power", "kW",
      "fundamental active power through the breaker into the point of connection, exported "
      "positive",
      [](const StepRecord &r) { return r.poc.activePower * 1e-3; });
  add("poc_reactive_power", "kvar",
      "fundamental reactive power through the breaker into the point of connection, delivered "
      "positive",
      [](const StepRecord &r) { return r.poc.reactivePower * 1e-3; });
  add("poc_frequency", "Hz",
      "frequency of the positive-sequence voltage at the point of connection",
      [](const StepRecord &r) { return r.poc.frequency; });
  const char *letters[] = {"a", "b", "c"};
  for (int k = 0; k < 3; ++k) {
    c->push_back({std::string("poc_voltage_rms_") + letters[k], "V",
                  std::string("one-cycle RMS voltage at the point of connection, phase ") +
                      letters[k] + " to star point",
                  false,
                  [k](const StepRecord &r) { return std::sqrt(r.poc.voltageMeanSquare[k]); }});
  }
  for (int k = 0; k < 3; ++k) {
    c->push_back({std::string("poc_current_rms_") + letters[k], "A",
                  std::string("one-cycle RMS breaker current, phase ") + letters[k], false,
                  [k](const StepRecord &r) { return std::sqrt(r.poc.currentMeanSquare[k]); }});
  }
  add("controller_frame_offset", "deg",
      "angle of the controller's current frame minus the grid source's, read from OutputVector 13 "
      "and 21 and the "
      "converter current, unwrapped (held where not readable)",
      [](const StepRecord &r) { return r.frameOffset * 57.29577951308232; });
}

std::vector<RecordColumn> BuildCatalogue() {
  std::vector<RecordColumn> c;
  c.push_back({"time", "s", "simulation time of the step", false,
               [](const StepRecord &r) { return r.time; }});
  AddPhases(&c, "source_voltage", "V", "grid source EMF behind the grid impedance",
            &PlantSignals::sourceVoltage);
  AddPhases(&c, "grid_voltage", "V",
            "voltage at the point of connection (grid side of the breaker)",
            &PlantSignals::gridVoltage);
  AddPhases(&c, "converter_voltage", "V", "filter capacitor node voltage (converter side)",
            &PlantSignals::converterVoltage);
  AddPhases(&c, "converter_current", "A", "filter inductor current, converter towards grid",
            &PlantSignals::converterCurrent);
  AddPhases(&c, "grid_impedance_current", "A",
            "current in the grid impedance, towards the grid source",
            &PlantSignals::gridImpedanceCurrent);
  AddPhases(&c, "breaker_current", "A",
            "current through the breaker towards the point of connection (grid impedance and fault "
            "branch)",
            &PlantSignals::breakerCurrent);
  AddPhases(&c, "fault_current", "A", "current into the fault branch at the point of connection",
            &PlantSignals::faultCurrent);
  c.push_back({"dc_voltage", "V", "DC-link voltage", false,
               [](const StepRecord &r) { return r.plant.dcVoltage; }});
  // The power transducer on the plant's side of the connection, the one
  // whose (filtered) reading is the controller's InputVector 15 and 16.
  c.push_back({"breaker_active_power", "kW",
               "instantaneous active power through the breaker into the point of connection (PoC "
               "voltage x breaker current), exported positive",
               false, [](const StepRecord &r) { return r.plant.activePower * 1e-3; }});
  c.push_back({"breaker_reactive_power", "kvar",
               "instantaneous reactive power through the breaker into the point of connection (PoC "
               "voltage x breaker current), delivered positive",
               false, [](const StepRecord &r) { return r.plant.reactivePower * 1e-3; }});
  c.push_back({"grid_frequency", "Hz", "frequency of the grid source", false,
               [](const StepRecord &r) { return r.plant.frequency; }});
  c.push_back({"breaker_closed", "1", "grid breaker closed", true,
               [](const StepRecord &r) { return r.plant.breakerClosed ? 1.0 : 0.0; }});
  c.push_back({"bridge_blocked", "1", "bridge pulses blocked (all references exactly 0)", true,
               [](const StepRecord &r) { return r.plant.bridgeBlocked ? 1.0 : 0.0; }});
  c.push_back({"run_command_in", "1", "host run command (InputVector 17)", true,
               [](const StepRecord &r) { return r.commands.run; }});
  c.push_back({"mode_selector_in", "1", "host mode selector (InputVector 21)", false,
               [](const StepRecord &r) { return r.commands.mode; }});
  c.push_back({"active_power_command_in", "pu", "host active power command (InputVector 18)", false,
               [](const StepRecord &r) { return r.commands.activePower; }});
  c.push_back({"reactive_power_command_in", "pu", "host reactive power command (InputVector 19)",
               false, [](const StepRecord &r) { return r.commands.reactivePower; }});
  for (const auto &signal : kOutputSignals) {
    const int element = signal.element;
    const bool flag = element == 4 || element == 5 || element == 6 || element == 10;
    // Written only in ride-through: a value after a sag is the last one of it.
    const char *held = element == 16 || element == 17
                           ? "; held at its last ride-through value outside ride-through"
                           : "";
    // The controller's currents are power-invariant dq amperes.
    const bool dq = std::string(signal.unit) == "A";
    const char *base = dq ? " [A dq, power-invariant: 2500 A is rated current]" : "";
    c.push_back({std::string("out_") + signal.name, signal.unit,
                 std::string("OutputVector ") + std::to_string(element) + ": " +
                     signal.description + held + base,
                 flag, [element](const StepRecord &r) { return r.outputs[element]; }});
  }
  for (const auto &bit : kFaultBits) {
    const int value = bit.value;
    c.push_back({bit.column, "1",
                 std::string(bit.name) + " in the fault word (" + bit.description + ")", true,
                 [value](const StepRecord &r) {
                   return (static_cast<int>(r.outputs[7]) & value) != 0 ? 1.0 : 0.0;
                 }});
  }
  AddMeterColumns(&c);
  c.push_back({"state_inferred", "1",
               "operating state inferred from the outputs (0 idle, 6 synchronising, 7 connecting, "
               "8 running, 9 fault); the controller does not output its state",
               false, [](const StepRecord &r) { return static_cast<double>(r.state); }});
  return c;
}

// The description up to its first qualifying clause, the phase letter kept,
// the controller's output numbered, the unit in brackets.
std::string LegendLabel(const RecordColumn &c) {
  std::string text = c.description;
  std::string prefix;
  if (text.rfind("OutputVector ", 0) == 0) {
    const std::size_t colon = text.find(": ");
    prefix = "out ";
    prefix.append(text, 13, colon - 13);
    prefix += ": ";
    text = text.substr(colon + 2);
  }
  std::string phase;
  if (const std::size_t at = text.find(", phase "); at != std::string::npos) {
    phase = " ";
    phase += text[at + 8];
  }
  const std::size_t cut =
      std::min({text.find(", "), text.find("; "), text.find(" ("), text.find(" [")});
  if (cut != std::string::npos) text = text.substr(0, cut);
  std::string label = prefix;
  label += text;
  label += phase;
  if (c.digital || c.unit == "1") return label;
  label += " [";
  label += !prefix.empty() && c.unit == "A" ? std::string("A dq") : c.unit;
  label += "]";
  return label;
}

}  // namespace

const std::vector<RecordColumn> &RecordCatalogue() {
  static const std::vector<RecordColumn> kCatalogue = [] {
    std::vector<RecordColumn> columns = BuildCatalogue();
    for (auto &column : columns) column.label = LegendLabel(column);
    return columns;
  }();
  return kCatalogue;
}

std::string RecordLabelFile() {
  std::string out;
  for (const auto &c : RecordCatalogue()) out += c.name + "\t" + c.unit + "\t" + c.label + "\n";
  return out;
}

double PerUnitBase(const RecordColumn &column) {
  const PlantParameters plant;
  const double phaseRms = plant.gridVoltage / std::sqrt(3.0);
  const double currentRms = plant.ratedPower / (std::sqrt(3.0) * plant.gridVoltage);
  const bool rms = column.name.find("_rms_") != std::string::npos;
  const bool controller = column.name.rfind("out_", 0) == 0;
  const std::string &unit = column.unit;
  if (unit == "V" && column.name != "dc_voltage") return rms ? phaseRms : phaseRms * std::sqrt(2.0);
  if (unit == "A")
    return controller ? kDqRatedCurrent : rms ? currentRms : currentRms * std::sqrt(2.0);
  if (unit == "kW" || unit == "kvar") return plant.ratedPower * 1e-3;
  if (unit == "W" || unit == "var") return plant.ratedPower;
  if (unit == "Hz") return plant.gridFrequency;
  return 0.0;
}

const RecordColumn *FindRecordColumn(const std::string &name) {
  const std::string &current = CurrentColumnName(name);
  for (const auto &column : RecordCatalogue()) {
    if (column.name == current) return &column;
  }
  return nullptr;
}

const std::string &CurrentColumnName(const std::string &name) {
  // Columns renamed for the location of what they measure.
  static const std::string kRenamed[][2] = {
      {"active_power", "breaker_active_power"},
      {"reactive_power", "breaker_reactive_power"},
  };
  for (const auto &pair : kRenamed) {
    if (pair[0] == name) return pair[1];
  }
  return name;
}

std::vector<const RecordColumn *> SelectColumns(const std::vector<std::string> &names) {
  std::vector<const RecordColumn *> out;
  if (names.empty()) {
    for (const auto &column : RecordCatalogue()) out.push_back(&column);
    return out;
  }
  // Time always leads.
  out.push_back(FindRecordColumn("time"));
  for (const auto &name : names) {
    if (name != "time") out.push_back(FindRecordColumn(name));
  }
  return out;
}

}  // namespace tarvelo::sim

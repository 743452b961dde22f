#include "scenario/scenario_reader.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string_view>
#include <toml++/toml.h>

#include "run/record_columns.h"

namespace tarvelo::sim {
namespace {

class Reader {
 public:
  explicit Reader(std::string origin) : origin_(std::move(origin)) {}

  bool Fail(const toml::node &node, const std::string &message) {
    return FailAt(node.source(), message);
  }
  bool FailAt(const toml::source_region &where, const std::string &message) {
    if (error_.empty()) {
      std::ostringstream out;
      out << origin_ << ":" << where.begin.line << ":" << where.begin.column << ": " << message;
      error_ = out.str();
    }
    return false;
  }
  const std::string &error() const { return error_; }

  bool OnlyKeys(const toml::table &table, const std::string &where,
                std::initializer_list<std::string_view> allowed) {
    for (auto &&[key, node] : table) {
      if (std::find(allowed.begin(), allowed.end(), key.str()) == allowed.end()) {
        std::string list;
        for (auto name : allowed) list += (list.empty() ? "" : ", ") + std::string(name);
        return FailAt(key.source(), "unknown key '" + std::string(key.str()) + "' in " + where +
                                        " (known: " + list + ")");
      }
    }
    return true;
  }

  bool Quantity(const toml::node &node, const std::string &key, Dimension dimension, double *value) {
    if (node.is_number()) {
      *value = node.value<double>().value();
    } else if (node.is_string()) {
      std::string message;
      if (!ParseQuantity(node.value<std::string>().value(), dimension, value, &message)) {
        return Fail(node, key + ": " + message);
      }
    } else {
      return Fail(node, key + ": expected " + DimensionName(dimension) + " (a number or a string such as \"" +
                            (dimension == Dimension::kTime ? "150 ms" : "1.0") + "\")");
    }
    if (!std::isfinite(*value)) return Fail(node, key + ": not a finite number");
    return true;
  }

  bool Optional(const toml::table &table, std::string_view key, Dimension dimension, double *value) {
    const toml::node *node = table.get(key);
    return node == nullptr || Quantity(*node, std::string(key), dimension, value);
  }

  bool NonNegative(const toml::table &table, std::string_view key, Dimension dimension, double *value) {
    if (!Optional(table, key, dimension, value)) return false;
    if (*value < 0.0) return Fail(*table.get(key), std::string(key) + " must not be negative");
    return true;
  }

  bool Positive(const toml::table &table, std::string_view key, Dimension dimension, double *value) {
    if (!Optional(table, key, dimension, value)) return false;
    if (const toml::node *node = table.get(key); node != nullptr && !(*value > 0.0)) {
      return Fail(*node, std::string(key) + " must be positive");
    }
    return true;
  }

  bool Boolean(const toml::table &table, std::string_view key, bool *value) {
    const toml::node *node = table.get(key);
    if (node == nullptr) return true;
    if (!node->is_boolean()) return Fail(*node, std::string(key) + ": expected true or false");
    *value = node->value<bool>().value();
    return true;
  }

  bool Text(const toml::table &table, std::string_view key, std::string *value) {
    const toml::node *node = table.get(key);
    if (node == nullptr) return true;
    if (!node->is_string()) return Fail(*node, std::string(key) + ": expected a string");
    *value = node->value<std::string>().value();
    return true;
  }

  const toml::table *Table(const toml::table &root, std::string_view key) {
    const toml::node *node = root.get(key);
    if (node == nullptr) return nullptr;
    if (!node->is_table()) {
      Fail(*node, std::string("'") + std::string(key) + "' must be a table: [" + std::string(key) + "]");
      return nullptr;
    }
    return node->as_table();
  }

 private:
  std::string origin_;
  std::string error_;
};

bool ReadPlant(Reader &r, const toml::table &table, PlantParameters *plant) {
  for (auto &&[key, node] : table) {
    const auto info = std::find_if(kPlantParameterTable.begin(), kPlantParameterTable.end(),
                                   [&](const PlantParameterInfo &p) { return key.str() == p.key; });
    if (info == kPlantParameterTable.end()) {
      return r.FailAt(key.source(), "unknown key '" + std::string(key.str()) +
                                        "' in [plant] (see `tarvelo sim --list-parameters`)");
    }
    if (!r.Quantity(node, info->key, info->dimension, &(plant->*(info->member)))) return false;
  }
  const std::string problem = CheckPlantParameters(*plant);
  if (!problem.empty()) return r.Fail(table, "[plant]: " + problem);
  return true;
}

bool ReadController(Reader &r, const toml::table &table, std::array<double, 20> *parameters) {
  if (!r.OnlyKeys(table, "[controller]", {"parameters"})) return false;
  const toml::node *node = table.get("parameters");
  if (node == nullptr) return true;
  const toml::array *array = node->as_array();
  if (array == nullptr || array->size() != parameters->size()) {
    return r.Fail(*node, "parameters: expected an array of 20 numbers (the ParameterVector)");
  }
  for (std::size_t k = 0; k < array->size(); ++k) {
    const toml::node &element = *array->get(k);
    if (!element.is_number()) return r.Fail(element, "parameters: element " + std::to_string(k) + " is not a number");
    (*parameters)[k] = element.value<double>().value();
  }
  return true;
}

bool ReadCommands(Reader &r, const toml::node &node, std::vector<CommandPoint> *commands) {
  const toml::array *array = node.as_array();
  if (array == nullptr) return r.Fail(node, "command: expected [[command]] tables");
  for (const toml::node &element : *array) {
    const toml::table *table = element.as_table();
    if (table == nullptr) return r.Fail(element, "command: expected a table");
    if (!r.OnlyKeys(*table, "[[command]]", {"time", "run", "mode", "active_power", "reactive_power"}))
      return false;
    CommandPoint point;
    if (table->get("time") == nullptr) return r.Fail(*table, "[[command]] needs a time");
    if (!r.NonNegative(*table, "time", Dimension::kTime, &point.time)) return false;
    auto read = [&](std::string_view key, Dimension dimension, std::optional<double> *out) {
      double value = 0.0;
      if (table->get(key) == nullptr) return true;
      if (!r.Optional(*table, key, dimension, &value)) return false;
      *out = value;
      return true;
    };
    if (!read("run", Dimension::kNumber, &point.run) || !read("mode", Dimension::kNumber, &point.mode) ||
        !read("active_power", Dimension::kPerUnit, &point.active_power) ||
        !read("reactive_power", Dimension::kPerUnit, &point.reactive_power))
      return false;
    commands->push_back(point);
  }
  std::stable_sort(commands->begin(), commands->end(),
                   [](const CommandPoint &a, const CommandPoint &b) { return a.time < b.time; });
  return true;
}

struct EventKindInfo {
  std::string_view name;
  GridEventKind kind;
  std::initializer_list<std::string_view> keys;
};

const EventKindInfo kEventKinds[] = {
    {"voltage", GridEventKind::kVoltage, {"kind", "start", "duration", "magnitude", "phases", "phase_jump"}},
    {"voltage_ramp", GridEventKind::kVoltageRamp, {"kind", "start", "duration", "hold", "from", "to"}},
    {"phase_to_phase", GridEventKind::kPhaseToPhase, {"kind", "start", "duration", "magnitude", "phases"}},
    {"loss_of_voltage", GridEventKind::kLossOfVoltage, {"kind", "start", "duration"}},
    {"frequency_step", GridEventKind::kFrequencyStep, {"kind", "start", "duration", "to"}},
    {"frequency_ramp", GridEventKind::kFrequencyRamp, {"kind", "start", "duration", "hold", "from", "to"}},
    {"fault", GridEventKind::kFault, {"kind", "start", "duration", "resistance", "phases"}},
};

bool ReadPhases(Reader &r, const toml::table &table, GridEvent *event) {
  const toml::node *node = table.get("phases");
  if (node == nullptr) return true;
  const std::string text = node->value<std::string>().value_or("");
  std::array<bool, 3> phases{false, false, false};
  if (text.empty()) return r.Fail(*node, "phases: expected a string of phase letters such as \"bc\"");
  for (char c : text) {
    if (c < 'a' || c > 'c' || phases[c - 'a']) return r.Fail(*node, "phases: '" + text + "' is not a set of a, b, c");
    phases[c - 'a'] = true;
  }
  event->phases = phases;
  return true;
}

bool ReadEvent(Reader &r, const toml::table &table, double nominal_frequency, GridEvent *event) {
  std::string kind_name;
  if (!r.Text(table, "kind", &kind_name)) return false;
  const auto info = std::find_if(std::begin(kEventKinds), std::end(kEventKinds),
                                 [&](const EventKindInfo &k) { return k.name == kind_name; });
  if (info == std::end(kEventKinds)) {
    std::string list;
    for (const auto &k : kEventKinds) list += (list.empty() ? "" : ", ") + std::string(k.name);
    const toml::node *kind = table.get("kind");
    return r.Fail(kind != nullptr ? *kind : static_cast<const toml::node &>(table),
                  "[[event]] kind '" + kind_name + "' unknown (known: " + list + ")");
  }
  if (!r.OnlyKeys(table, "[[event]] of kind " + kind_name, info->keys)) return false;
  event->kind = info->kind;
  const bool frequency = info->kind == GridEventKind::kFrequencyStep || info->kind == GridEventKind::kFrequencyRamp;
  if (frequency) event->from = event->to = nominal_frequency;
  if (table.get("start") == nullptr) return r.Fail(table, "[[event]] needs a start");
  const bool ramp = info->kind == GridEventKind::kVoltageRamp || info->kind == GridEventKind::kFrequencyRamp;
  if (ramp && table.get("duration") == nullptr) return r.Fail(table, "[[event]] " + kind_name + " needs a duration");
  const Dimension level = frequency ? Dimension::kFrequency : Dimension::kPerUnit;
  if (!r.NonNegative(table, "start", Dimension::kTime, &event->start) ||
      !r.Positive(table, "duration", Dimension::kTime, &event->duration) ||
      !r.NonNegative(table, "hold", Dimension::kTime, &event->hold) ||
      !r.NonNegative(table, "magnitude", Dimension::kPerUnit, &event->magnitude) ||
      !r.Optional(table, "phase_jump", Dimension::kAngle, &event->phase_jump) ||
      !r.NonNegative(table, "from", level, &event->from) || !r.NonNegative(table, "to", level, &event->to) ||
      !r.Positive(table, "resistance", Dimension::kResistance, &event->resistance) || !ReadPhases(r, table, event))
    return false;
  int count = 0;
  for (bool p : event->phases) count += p;
  const toml::node *phases = table.get("phases");
  const toml::node &where = phases != nullptr ? *phases : static_cast<const toml::node &>(table);
  if (info->kind == GridEventKind::kPhaseToPhase && count != 2) {
    return r.Fail(where, "phase_to_phase needs phases naming two phases, such as \"bc\"");
  }
  if (info->kind == GridEventKind::kFault && count < 2) {
    // Three wires, no earth path: a fault needs two phases at least.
    return r.Fail(where, "a fault needs two or three phases, such as \"bc\" or \"abc\"");
  }
  if (frequency && !(event->to > 0.0 && event->from > 0.0)) return r.Fail(table, "frequencies must be positive");
  return true;
}

bool ReadEvents(Reader &r, const toml::node &node, double nominal_frequency, std::vector<GridEvent> *events) {
  const toml::array *array = node.as_array();
  if (array == nullptr) return r.Fail(node, "event: expected [[event]] tables");
  for (const toml::node &element : *array) {
    const toml::table *table = element.as_table();
    if (table == nullptr) return r.Fail(element, "event: expected a table");
    GridEvent event;
    if (!ReadEvent(r, *table, nominal_frequency, &event)) return false;
    events->push_back(event);
  }
  return true;
}

bool ReadRecord(Reader &r, const toml::table &table, RecordSettings *record) {
  if (!r.OnlyKeys(table, "[record]", {"interval", "signals", "comtrade"})) return false;
  if (!r.Positive(table, "interval", Dimension::kTime, &record->interval) || !r.Boolean(table, "comtrade", &record->comtrade))
    return false;
  if (const toml::node *node = table.get("signals")) {
    const toml::array *array = node->as_array();
    if (array == nullptr) return r.Fail(*node, "signals: expected an array of signal names");
    for (const toml::node &element : *array) {
      const std::string name = element.value<std::string>().value_or("");
      if (FindRecordColumn(name) == nullptr) {
        return r.Fail(element, "signals: unknown signal '" + name + "' (see `tarvelo sim --list-signals`)");
      }
      record->signals.push_back(name);
    }
  }
  return true;
}

// The criteria on measured quantities and on trips.
bool ReadMeasuredCheck(Reader &r, const toml::table &table, CheckCriteria *check) {
  double word = 0.0;
  if (!(r.Positive(table, "reactive_current_band", Dimension::kPerUnit, &check->reactive_current_band) &&
        r.Positive(table, "reactive_current_rise_time", Dimension::kTime, &check->reactive_current_rise_time) &&
        r.Positive(table, "reactive_current_settling_time", Dimension::kTime,
                   &check->reactive_current_settling_time) &&
        r.Positive(table, "reactive_current_settling_band", Dimension::kPerUnit,
                   &check->reactive_current_settling_band) &&
        r.Positive(table, "active_power_recovery_90", Dimension::kTime, &check->active_power_recovery_90) &&
        r.Positive(table, "peak_current_limit", Dimension::kCurrent, &check->peak_current_limit) &&
        r.Boolean(table, "no_pole_slip", &check->no_pole_slip) &&
        r.Positive(table, "trip_fault_word", Dimension::kNumber, &word) &&
        r.Optional(table, "trip_after", Dimension::kTime, &check->trip_after) &&
        r.Positive(table, "trip_before", Dimension::kTime, &check->trip_before) &&
        r.Positive(table, "stay_connected_for", Dimension::kTime, &check->stay_connected_for)))
    return false;
  if (const toml::node *node = table.get("trip_fault_word")) {
    if (word != std::floor(word) || word > 2147483647.0) {
      return r.Fail(*node, "trip_fault_word: expected the fault word's bits as a whole number, such as 16");
    }
    check->trip_fault_word = static_cast<int>(word);
    if (table.get("trip_after") == nullptr || table.get("trip_before") == nullptr) {
      return r.Fail(*node, "trip_fault_word needs trip_after and trip_before, the interval the trip must come in");
    }
    if (!(check->trip_before > check->trip_after)) {
      return r.Fail(*table.get("trip_before"), "trip_before must be later than trip_after");
    }
  } else if (const toml::node *other = table.get("trip_after") ? table.get("trip_after") : table.get("trip_before")) {
    return r.Fail(*other, "trip_after and trip_before go with trip_fault_word");
  }
  return true;
}

bool ReadCheck(Reader &r, const toml::table &table, CheckCriteria *check) {
  if (!r.OnlyKeys(table, "[check]",
                  {"connected_at_end", "no_trip", "reactive_current_tolerance", "reactive_power_tolerance",
                   "recovery_time", "recovery_band", "steady_power_tolerance", "steady_reactive_power_tolerance",
                   "expected_failure", "reactive_current_band", "reactive_current_rise_time",
                   "reactive_current_settling_time", "reactive_current_settling_band", "active_power_recovery_90",
                   "peak_current_limit", "no_pole_slip", "trip_fault_word", "trip_after", "trip_before",
                   "stay_connected_for"}))
    return false;
  if (!ReadMeasuredCheck(r, table, check)) return false;
  return r.Boolean(table, "connected_at_end", &check->connected_at_end) && r.Boolean(table, "no_trip", &check->no_trip) &&
         r.Positive(table, "reactive_current_tolerance", Dimension::kPerUnit, &check->reactive_current_tolerance) &&
         r.Positive(table, "reactive_power_tolerance", Dimension::kPerUnit, &check->reactive_power_tolerance) &&
         r.Positive(table, "recovery_time", Dimension::kTime, &check->recovery_time) &&
         r.Positive(table, "recovery_band", Dimension::kPerUnit, &check->recovery_band) &&
         r.Positive(table, "steady_power_tolerance", Dimension::kPerUnit, &check->steady_power_tolerance) &&
         r.Positive(table, "steady_reactive_power_tolerance", Dimension::kPerUnit,
                    &check->steady_reactive_power_tolerance) &&
         r.Text(table, "expected_failure", &check->expected_failure);
}

bool ReadSteadyWindow(Reader &r, const toml::node &node, Scenario *scenario) {
  const toml::array *array = node.as_array();
  if (array == nullptr || array->size() != 2) return r.Fail(node, "steady_window: expected [from, to], such as [\"8 s\", \"9 s\"]");
  if (!r.Quantity(*array->get(0), "steady_window", Dimension::kTime, &scenario->steady_from) ||
      !r.Quantity(*array->get(1), "steady_window", Dimension::kTime, &scenario->steady_to))
    return false;
  if (!(scenario->steady_from >= 0.0 && scenario->steady_to > scenario->steady_from)) {
    return r.Fail(node, "steady_window: needs 0 <= from < to");
  }
  return true;
}

bool ReadRoot(Reader &r, const toml::table &root, Scenario *s) {
  if (!r.OnlyKeys(root, "the scenario",
                  {"name", "description", "duration", "steady_window", "plant", "controller", "command", "event",
                   "record", "check"}))
    return false;
  if (!r.Text(root, "name", &s->name) || !r.Text(root, "description", &s->description)) return false;
  if (root.get("duration") == nullptr) return r.Fail(root, "the scenario needs a duration, such as duration = \"14 s\"");
  if (!r.Positive(root, "duration", Dimension::kTime, &s->duration)) return false;
  // The summary keeps a few values of every 50 us step in memory.
  if (s->duration > 120.0) return r.Fail(*root.get("duration"), "duration: at most 120 s");
  if (const toml::table *t = r.Table(root, "plant"); t != nullptr && !ReadPlant(r, *t, &s->plant)) return false;
  if (const toml::table *t = r.Table(root, "controller"); t != nullptr && !ReadController(r, *t, &s->controller_parameters))
    return false;
  if (const toml::node *n = root.get("command"); n != nullptr && !ReadCommands(r, *n, &s->commands)) return false;
  if (const toml::node *n = root.get("event"); n != nullptr && !ReadEvents(r, *n, s->plant.grid_frequency, &s->events))
    return false;
  if (const toml::table *t = r.Table(root, "record"); t != nullptr && !ReadRecord(r, *t, &s->record)) return false;
  if (const toml::table *t = r.Table(root, "check"); t != nullptr && !ReadCheck(r, *t, &s->check)) return false;
  if (const toml::node *n = root.get("steady_window"); n != nullptr && !ReadSteadyWindow(r, *n, s)) return false;
  return r.error().empty();
}

}  // namespace

bool ReadScenario(const std::string &text, const std::string &origin, Scenario *scenario, std::string *error) {
  *scenario = Scenario{};
  scenario->origin = origin;
  Reader reader(origin);
  toml::table root;
  try {
    root = toml::parse(text, origin);
  } catch (const toml::parse_error &e) {
    std::ostringstream out;
    out << origin << ":" << e.source().begin.line << ":" << e.source().begin.column << ": " << e.description();
    *error = out.str();
    return false;
  }
  if (!ReadRoot(reader, root, scenario)) {
    *error = reader.error();
    return false;
  }
  if (scenario->name.empty()) scenario->name = std::filesystem::path(origin).stem().string();
  return true;
}

bool ReadScenarioFile(const std::string &path, Scenario *scenario, std::string *error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot open the scenario file";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ReadScenario(text.str(), path, scenario, error);
}

}  // namespace tarvelo::sim

/*
 * Turns scenario TOML text into a Scenario. ReadScenario parses the text and applies each --set
 * override to the parsed table. ReadRoot then walks the top-level keys with one TomlReader that
 * collects errors and warnings instead of stopping at the first. Each section reader fills its
 * part of the Scenario and checks more than the TOML types give: plant values against
 * per-dimension limits and the controller's frequency range, ParameterVector elements against
 * their table rows, record intervals against the 50 us step, and paired check keys.
 * ReadScenarioFile adds the folder case, the size bound and an output name that is a plain file
 * name.
 */
#include "scenario/scenario_reader.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/text_file_reader.h"
#include "common/toml_reader.h"
#include "record/record_columns.h"

namespace tarvelo::sim {
namespace {

// The grid frequencies the controller can run on. It is built for 50 Hz: its
// phase-locked loop starts from 50 Hz and follows 40 to 60 Hz only, its
// sequence filters and RMS window are tuned to 50 Hz, and its frequency
// protection trips at 48.0 Hz and below or 51.0 Hz and above (stage 2,
// 15 slow ticks, whatever the power flow). On a 60 Hz grid it reads
// 0.000 pu and trips.
constexpr double kLowestGridFrequency = 48.0;   // Hz, excluded
// Both bounds are exclusive: ReadPlant accepts only frequencies strictly between them, so exactly
// 48.0 Hz or 51.0 Hz is refused.
constexpr double kHighestGridFrequency = 51.0;  // Hz, excluded

// The largest magnitude of a plant value that keeps the model's arithmetic
// finite, per dimension (SI units): far beyond any converter of this kind,
// so only values that cannot be meant are refused.
double LargestPlantValue(Dimension dimension) {
  // The bounds are compared with the value in SI units. For example, 2e6 is refused as a voltage
  // (over 1e6 V) but accepted as a power (under 1e10 W).
  switch (dimension) {
    case Dimension::VOLTAGE: return 1e6;      // V
    case Dimension::CURRENT: return 1e7;      // A
    case Dimension::POWER: return 1e10;       // W
    case Dimension::RESISTANCE: return 1e6;   // ohm
    case Dimension::INDUCTANCE: return 100;   // H
    case Dimension::CAPACITANCE: return 100;  // F
    case Dimension::TIME: return 1000;        // s
    case Dimension::FREQUENCY: return 1e7;    // Hz
    // Any dimension not listed gets the same bound as a voltage.
    default: return 1e6;
  }
}

// Each [plant] key is either a named choice, given as a string from that choice's list, or a
// numeric parameter from kPlantParameterTable, written into *plant through the row's member
// pointer. After every key has been tried, the whole set is cross-checked and the grid frequency
// is bounded. A failing key clears ok, but the later keys are still read.
bool ReadPlant(TomlReader &r, const toml::table &table, PlantParameters *plant) {
  bool ok = true;
  for (auto &&[key, node] : table) {
    const auto choice =
        std::find_if(kPlantChoiceTable.begin(), kPlantChoiceTable.end(),
                     [&key = key](const PlantChoiceInfo &c) { return key.str() == c.key; });
    if (choice != kPlantChoiceTable.end()) {
      const auto word = node.value<std::string>();
      if (!word || !SetPlantChoice(plant, choice->key, *word)) {
        std::string known;
        // Null entries in the choice list are skipped; each remaining choice is quoted and
        // comma-separated in the message.
        for (const char *c : choice->choices) {
          if (c != nullptr) known += std::string(known.empty() ? "" : ", ") + "\"" + c + "\"";
        }
        ok = r.Fail(node, std::string("[plant]: ") + choice->key + " must be one of " + known);
      }
      // A choice key never falls through to the numeric table, even when its value was rejected.
      continue;
    }
    const auto info =
        std::find_if(kPlantParameterTable.begin(), kPlantParameterTable.end(),
                     [&key = key](const PlantParameterInfo &p) { return key.str() == p.key; });
    if (info == kPlantParameterTable.end()) {
      ok = r.FailAt(key.source(), "unknown key '" + std::string(key.str()) +
                                      "' in [plant] (see `tarvelo sim --list-parameters`)");
      continue;
    }
    // If the value does not read, the range check below is skipped for this key.
    if (!r.Quantity(node, info->key, info->dimension, &(plant->*(info->member)))) {
      ok = false;
      continue;
    }
    const double largest = LargestPlantValue(info->dimension);
    // Written as a negated <= so that NaN, for which every comparison is false, is refused along
    // with values that are too large.
    if (!(std::fabs(plant->*(info->member)) <= largest)) {
      char message[200];
      std::snprintf(message, sizeof message,
                    "[plant]: %s = %g %s is outside -%g to %g %s, the range the plant model takes",
                    info->key, plant->*(info->member), UnitSymbol(info->dimension), largest,
                    largest, UnitSymbol(info->dimension));
      ok = r.Fail(node, message);
    }
  }
  // A value that did not read keeps its default: the others are still checked.
  const std::string problem = CheckPlantParameters(*plant);
  // An empty string means the parameters agree. Otherwise this one problem is reported, and the
  // frequency check below is not reached.
  if (!problem.empty()) {
    // The message starts with the parameter's name: point at its value.
    const toml::node *node = table.get(problem.substr(0, problem.find(' ')));
    return r.Fail(node != nullptr ? *node : static_cast<const toml::node &>(table),
                  "[plant]: " + problem);
  }
  // Negated so that NaN fails too. For example, 50 Hz passes, while 60 Hz or exactly 51 Hz is
  // refused.
  if (!(plant->gridFrequency > kLowestGridFrequency &&
        plant->gridFrequency < kHighestGridFrequency)) {
    const toml::node *node = table.get("grid_frequency");
    char message[400];
    std::snprintf(message, sizeof message,
                  "grid_frequency %g Hz: the controller is built for 50 Hz grids and runs only "
                  "between %.1f and "
                  "%.1f Hz (its phase-locked loop starts from 50 Hz and its filters are tuned to "
                  "it; its frequency "
                  "protection trips at %.1f Hz and %.1f Hz); to study a frequency excursion keep "
                  "50 Hz and add a "
                  "frequency_step or frequency_ramp event",
                  plant->gridFrequency, kLowestGridFrequency, kHighestGridFrequency,
                  kLowestGridFrequency, kHighestGridFrequency);
    return r.Fail(node != nullptr ? *node : static_cast<const toml::node &>(table), message);
  }
  return ok;
}

// A ParameterVector element outside the range its table row calls
// meaningful is a mistake.
bool InParameterRange(TomlReader &r, const toml::node &node, const ParameterInfo &info,
                      double value) {
  // NaN already fails the two comparisons; isfinite also refuses infinities, whatever the row's
  // bounds are.
  if (value >= info.minimum && value <= info.maximum && std::isfinite(value)) return true;
  char message[300];
  // A unit of "1" prints nothing; any other unit is appended after a space.
  std::snprintf(message, sizeof message,
                "%s (element %d) = %g is outside its meaningful range %g to %g%s%s", info.name,
                info.element, value, info.minimum, info.maximum,
                std::strcmp(info.unit, "1") == 0 ? "" : " ",
                std::strcmp(info.unit, "1") == 0 ? "" : info.unit);
  return r.Fail(node, message);
}

// [controller]: the whole ParameterVector as `parameters = [20 numbers]`,
// or single elements by their names in the parameter table
// (lv_reactive_gain = 3), which win over the array; whatever is not given
// keeps the table's default.
bool ReadController(TomlReader &r, const toml::table &table, std::array<double, 20> *parameters) {
  bool ok = true;
  if (const toml::node *node = table.get("parameters")) {
    const toml::array *array = node->as_array();
    // The array must have exactly 20 entries, the size of *parameters. With a wrong length no
    // element of the array is taken, but named keys below are still applied.
    if (array == nullptr || array->size() != parameters->size()) {
      ok = r.Fail(*node, "parameters: expected an array of 20 numbers (the ParameterVector)");
    } else {
      for (std::size_t k = 0; k < array->size(); ++k) {
        const toml::node &element = *array->get(k);
        if (!element.is_number()) {
          ok = r.Fail(element, "parameters: element " + std::to_string(k) + " is not a number");
          continue;
        }
        const double value = element.value<double>().value();
        // The value is stored even when it is out of range; the recorded failure is what refuses
        // the scenario.
        if (!InParameterRange(r, element, kParameters[k], value)) ok = false;
        (*parameters)[k] = value;
      }
    }
  }
  // Named keys are applied after the array, so they win over it wherever they appear in the file.
  for (auto &&[key, node] : table) {
    if (key.str() == "parameters") continue;
    // FindParameter gives the element's index, or a negative value for an unknown name.
    const int element = FindParameter(std::string(key.str()).c_str());
    if (element < 0) {
      std::string names;
      for (const ParameterInfo &info : kParameters) {
        // The message's list of known keys includes only rows whose read flag is set.
        if (info.read) names += (names.empty() ? "" : ", ") + std::string(info.name);
      }
      ok = r.FailAt(key.source(), "unknown key '" + std::string(key.str()) +
                                      "' in [controller] (known: parameters, " + names + ")");
      continue;
    }
    if (!node.is_number()) {
      ok = r.Fail(node, std::string(key.str()) + ": expected a number");
      continue;
    }
    const double value = node.value<double>().value();
    if (!InParameterRange(r, node, kParameters[static_cast<std::size_t>(element)], value))
      ok = false;
    (*parameters)[static_cast<std::size_t>(element)] = value;
  }
  return ok;
}

// A scenario is written by hand: these bound what a generated file may ask
// the simulator to hold and record.
constexpr std::size_t kMaxCommands = 10000;
constexpr std::size_t kMaxEvents = 10000;

// Only a non-array or an oversized array makes this return false. A bad single [[command]] table
// is reported through the reader and left out, and the reader's failure still refuses the scenario
// in ReadRoot.
bool ReadCommands(TomlReader &r, const toml::node &node, std::vector<CommandPoint> *commands) {
  const toml::array *array = node.as_array();
  if (array == nullptr) return r.Fail(node, "command: expected [[command]] tables");
  if (array->size() > kMaxCommands) {
    return r.Fail(node, "command: " + std::to_string(array->size()) +
                            " [[command]] tables, more than " + std::to_string(kMaxCommands) +
                            ", the most a scenario may have");
  }
  for (const toml::node &element : *array) {
    const toml::table *table = element.as_table();
    if (table == nullptr) {
      r.Fail(element, "command: expected a table");
      continue;
    }
    // A table with any key outside this list is skipped entirely.
    if (!r.OnlyKeys(*table, "[[command]]",
                    {"time", "run", "mode", "active_power", "reactive_power"}))
      continue;
    CommandPoint point;
    // time is required; without it the point would keep CommandPoint's default of 0 s and act from
    // the start.
    if (table->get("time") == nullptr) {
      r.Fail(*table, "[[command]] needs a time");
      continue;
    }
    if (!r.NonNegative(*table, "time", Dimension::TIME, &point.time)) continue;
    auto read = [&](std::string_view key, Dimension dimension, std::optional<double> *out) {
      double value = 0.0;
      // An absent key leaves the optional empty, so CommandsAt keeps that input's earlier value.
      if (table->get(key) == nullptr) return true;
      if (!r.Optional(*table, key, dimension, &value)) return false;
      *out = value;
      return true;
    };
    // Every key is read, so that each mistake is reported.
    const bool run = read("run", Dimension::NUMBER, &point.run);
    const bool mode = read("mode", Dimension::NUMBER, &point.mode);
    const bool active = read("active_power", Dimension::PER_UNIT, &point.activePower);
    const bool reactive = read("reactive_power", Dimension::PER_UNIT, &point.reactivePower);
    // A point is kept only if every key read, so one bad value drops the whole point.
    if (run && mode && active && reactive) commands->push_back(point);
  }
  // stable_sort keeps file order among equal times, so when two tables at 1 s both set run, the
  // later one wins in CommandsAt.
  std::stable_sort(commands->begin(), commands->end(),
                   [](const CommandPoint &a, const CommandPoint &b) { return a.time < b.time; });
  return true;
}

// One row per event kind: the name written in the file, the GridEventKind it maps to, and the keys
// its table may hold. ReadEvent finds the row by name and passes its keys to OnlyKeys.
struct EventKindInfo {
  std::string_view name;
  GridEventKind kind;
  std::initializer_list<std::string_view> keys;
};

// A key not listed for a kind is refused, such as hold in a voltage event, even though ReadEvent
// tries every key for every kind.
const EventKindInfo kEventKinds[] = {
    {"voltage",
     GridEventKind::VOLTAGE,
     {"kind", "start", "duration", "magnitude", "phases", "phase_jump", "retained_at_connection"}},
    {"voltage_ramp",
     GridEventKind::VOLTAGE_RAMP,
     {"kind", "start", "duration", "hold", "from", "to"}},
    {"phase_to_phase",
     GridEventKind::PHASE_TO_PHASE,
     {"kind", "start", "duration", "magnitude", "phases"}},
    {"loss_of_voltage", GridEventKind::LOSS_OF_VOLTAGE, {"kind", "start", "duration"}},
    {"frequency_step", GridEventKind::FREQUENCY_STEP, {"kind", "start", "duration", "to"}},
    {"frequency_ramp",
     GridEventKind::FREQUENCY_RAMP,
     {"kind", "start", "duration", "hold", "from", "to"}},
    {"fault", GridEventKind::FAULT, {"kind", "start", "duration", "resistance", "phases"}},
};

// With no phases key, event->phases keeps its default. Otherwise the string must name each of a, b
// and c at most once, in any order; "ca" gives {true, false, true}.
bool ReadPhases(TomlReader &r, const toml::table &table, GridEvent *event) {
  const toml::node *node = table.get("phases");
  if (node == nullptr) return true;
  // A non-string value reads as empty text and gets the same message as an empty string.
  const std::string text = node->value<std::string>().value_or("");
  std::array<bool, 3> phases{false, false, false};
  if (text.empty())
    return r.Fail(*node, "phases: expected a string of phase letters such as \"bc\"");
  for (char c : text) {
    // The range test comes first, so c - 'a' is 0 to 2 when used as an index; a repeated letter,
    // as in "bb", is refused.
    if (c < 'a' || c > 'c' || phases[c - 'a'])
      return r.Fail(*node, "phases: '" + text + "' is not a set of a, b, c");
    phases[c - 'a'] = true;
  }
  event->phases = phases;
  return true;
}

// Looks up the kind, then reads every possible key whatever the kind, and then checks
// combinations: phase counts, retained_at_connection against magnitude and phase_jump, and
// positive frequencies. Any failure leaves *event partly filled, and the caller discards it.
bool ReadEvent(TomlReader &r, const toml::table &table, double nominalFrequency, GridEvent *event) {
  std::string kindName;
  if (!r.Text(table, "kind", &kindName)) return false;
  const auto info = std::find_if(std::begin(kEventKinds), std::end(kEventKinds),
                                 [&](const EventKindInfo &k) { return k.name == kindName; });
  if (info == std::end(kEventKinds)) {
    std::string list;
    for (const auto &k : kEventKinds) list += (list.empty() ? "" : ", ") + std::string(k.name);
    // A missing kind reaches this point with an empty kindName, so the message says it is needed
    // and lists the known kinds.
    const toml::node *kind = table.get("kind");
    return r.Fail(
        kind != nullptr ? *kind : static_cast<const toml::node &>(table),
        (kind == nullptr ? "[[event]] needs a kind" : "[[event]] kind '" + kindName + "' unknown") +
            " (known: " + list + ")");
  }
  // ok starts from OnlyKeys's result, but reading goes on so that later mistakes are reported too.
  bool ok = r.OnlyKeys(table, "[[event]] of kind " + kindName, info->keys);
  event->kind = info->kind;
  const bool frequency =
      info->kind == GridEventKind::FREQUENCY_STEP || info->kind == GridEventKind::FREQUENCY_RAMP;
  // Frequency events default from and to to the nominal frequency, so a frequency_step that gives
  // only to steps away from the grid's frequency.
  if (frequency) event->from = event->to = nominalFrequency;
  if (table.get("start") == nullptr) ok = r.Fail(table, "[[event]] needs a start");
  const bool ramp =
      info->kind == GridEventKind::VOLTAGE_RAMP || info->kind == GridEventKind::FREQUENCY_RAMP;
  // Ramps need an explicit duration; other kinds may leave it out.
  if (ramp && table.get("duration") == nullptr)
    ok = r.Fail(table, "[[event]] " + kindName + " needs a duration");
  // from and to are in Hz for frequency events and in per unit for the others, such as
  // voltage_ramp.
  const Dimension level = frequency ? Dimension::FREQUENCY : Dimension::PER_UNIT;
  // Every key is read, so that each mistake is reported.
  const bool values[] = {r.NonNegative(table, "start", Dimension::TIME, &event->start),
                         r.Positive(table, "duration", Dimension::TIME, &event->duration),
                         r.NonNegative(table, "hold", Dimension::TIME, &event->hold),
                         r.NonNegative(table, "magnitude", Dimension::PER_UNIT, &event->magnitude),
                         r.Optional(table, "phase_jump", Dimension::ANGLE, &event->phaseJump),
                         r.NonNegative(table, "from", level, &event->from),
                         r.NonNegative(table, "to", level, &event->to),
                         r.Positive(table, "resistance", Dimension::RESISTANCE, &event->resistance),
                         r.Positive(table, "retained_at_connection", Dimension::PER_UNIT,
                                    &event->retainedAtConnection),
                         ReadPhases(r, table, event)};
  // All reads have already run as the array's initialisers, so && here only combines their
  // results.
  for (bool v : values) ok = ok && v;
  if (!ok) return false;
  int count = 0;
  // Each bool adds 0 or 1. With no phases key, the count comes from GridEvent's default phases.
  for (bool p : event->phases) count += p;
  const toml::node *phases = table.get("phases");
  const toml::node &where = phases != nullptr ? *phases : static_cast<const toml::node &>(table);
  if (info->kind == GridEventKind::PHASE_TO_PHASE && count != 2) {
    return r.Fail(where, "phase_to_phase needs phases naming two phases, such as \"bc\"");
  }
  if (const toml::node *retained = table.get("retained_at_connection"); retained != nullptr) {
    // The voltage at the connection is the target: the source's own
    // magnitude and angle follow from it.
    if (table.get("magnitude") != nullptr || table.get("phase_jump") != nullptr) {
      return r.Fail(*retained,
                    "retained_at_connection replaces magnitude and phase_jump: give one or the "
                    "other");
    }
    if (count < 2) {
      // Three wires, no earth path: a fault branch needs two phases.
      return r.Fail(where,
                    "retained_at_connection needs two or three phases, such as \"bc\" or \"abc\"");
    }
  }
  if (info->kind == GridEventKind::FAULT && count < 2) {
    // Three wires, no earth path: a fault needs two phases at least.
    return r.Fail(where, "a fault needs two or three phases, such as \"bc\" or \"abc\"");
  }
  // Negated so that NaN fails too; this refuses 0 Hz, which NonNegative let through.
  if (frequency && !(event->to > 0.0 && event->from > 0.0))
    return r.Fail(table, "frequencies must be positive");
  return true;
}

// Only events that read fully are kept, and any bad one makes the result false. ReadRoot uses that
// result to decide whether the end-of-run warnings can match events to tables.
bool ReadEvents(TomlReader &r, const toml::node &node, double nominalFrequency,
                std::vector<GridEvent> *events) {
  const toml::array *array = node.as_array();
  if (array == nullptr) return r.Fail(node, "event: expected [[event]] tables");
  if (array->size() > kMaxEvents) {
    return r.Fail(node, "event: " + std::to_string(array->size()) +
                            " [[event]] tables, more than " + std::to_string(kMaxEvents) +
                            ", the most a scenario may have");
  }
  bool ok = true;
  for (const toml::node &element : *array) {
    const toml::table *table = element.as_table();
    if (table == nullptr) {
      ok = r.Fail(element, "event: expected a table");
      continue;
    }
    GridEvent event;
    if (ReadEvent(r, *table, nominalFrequency, &event)) {
      events->push_back(event);
    } else {
      ok = false;
    }
  }
  return ok;
}

bool ReadRecord(TomlReader &r, const toml::table &table, RecordSettings *record) {
  bool ok = r.OnlyKeys(table, "[record]",
                       {"interval", "signals", "comtrade", "fine_window", "fine_interval"});
  if (const toml::node *node = table.get("fine_window")) {
    const toml::array *array = node->as_array();
    // The window must be a two-element array of times; ["8.99 s", "9.02 s"] gives fineFrom 8.99
    // and fineTo 9.02.
    if (array == nullptr || array->size() != 2) {
      ok = r.Fail(*node, "fine_window: expected [from, to], such as [\"8.99 s\", \"9.02 s\"]");
    } else if (r.Quantity(*array->get(0), "fine_window", Dimension::TIME, &record->fineFrom) &&
               r.Quantity(*array->get(1), "fine_window", Dimension::TIME, &record->fineTo)) {
      // Negated so that NaN fails too. A window longer than 1 s, such as ["8 s", "9.5 s"], is
      // refused.
      if (!(record->fineFrom >= 0.0 && record->fineTo > record->fineFrom)) {
        ok = r.Fail(*node, "fine_window: needs 0 <= from < to");
      } else if (record->fineTo - record->fineFrom > 1.0) {
        ok = r.Fail(
            *node, "fine_window: at most 1 s (a fine record is for the waveforms around an event)");
      }
    } else {
      ok = false;
    }
  }
  // fine_window is read first, so the sample count below can use it. For example, a 1 s window at
  // 0.1 us is 1e7 samples and is refused, while at 1 us it is 1e6 and passes. Without a window, no
  // count is checked.
  if (table.get("fine_interval") != nullptr) {
    if (!r.Positive(table, "fine_interval", Dimension::TIME, &record->fineInterval)) {
      ok = false;
    } else if (!(record->fineInterval >= 1e-7 && record->fineInterval <= kControllerStep)) {
      ok = r.Fail(*table.get("fine_interval"), "fine_interval: from 0.1 us to 50 us");
    } else if (record->fineFrom >= 0.0 &&
               (record->fineTo - record->fineFrom) / record->fineInterval > 2e6) {
      ok = r.Fail(*table.get("fine_interval"),
                  "fine_interval: more than 2 million samples in fine_window");
    }
  }
  // Boolean is written before && ok so that it runs even after an earlier failure.
  ok = r.Boolean(table, "comtrade", &record->comtrade) && ok;
  if (!r.Positive(table, "interval", Dimension::TIME, &record->interval)) {
    ok = false;
  } else if (const toml::node *node = table.get("interval")) {
    // Records are taken on controller steps: an interval between two would
    // silently become the nearest whole number of steps.
    const double steps = record->interval / kControllerStep;
    // The tolerance is relative, 1e-6 of the step count. 200 us is 4 steps and passes. 120 us is
    // 2.4 steps, so the message offers 100 us or 150 us. 20 us is 0.4 steps and rounds to 0, so
    // the message offers 50 us or 100 us, since below is never under 1.
    if (!(std::fabs(steps - std::round(steps)) <= 1e-6 * steps && std::round(steps) >= 1.0)) {
      const long below = std::max(1L, static_cast<long>(std::floor(steps)));
      char message[300];
      std::snprintf(
          message, sizeof message,
          "interval: %g us is not a whole number of 50 us controller steps (records are taken on "
          "steps): use %ld us or %ld us",
          record->interval * 1e6, below * 50, (below + 1) * 50);
      ok = r.Fail(*node, message);
    }
  }
  if (const toml::node *node = table.get("signals")) {
    const toml::array *array = node->as_array();
    // A signals value that is not an array ends the read here, before the other checks.
    if (array == nullptr) return r.Fail(*node, "signals: expected an array of signal names");
    for (const toml::node &element : *array) {
      // A non-string element is looked up as empty text.
      const std::string name = element.value<std::string>().value_or("");
      if (FindRecordColumn(name) == nullptr) {
        ok = r.Fail(element,
                    "signals: unknown signal '" + name + "' (see `tarvelo sim --list-signals`)");
        continue;
      }
      // When a listed name differs from the column it is recorded as, the name is kept as given
      // and only a warning is added.
      if (CurrentColumnName(name) != name) {
        r.WarnAt(element, "signals: '" + name + "' is recorded as '" + CurrentColumnName(name) +
                              "', the name of where it is measured");
      }
      // Each signal is one column: a repeated name (or an old name beside
      // its new one) would only repeat it.
      if (std::any_of(record->signals.begin(), record->signals.end(),
                      [&name](const std::string &listed) {
                        // Comparing current column names catches both a name listed twice and an
                        // old name listed beside its new one.
                        return CurrentColumnName(listed) == CurrentColumnName(name);
                      })) {
        ok = r.Fail(element, "signals: '" + name + "' is listed twice (each signal is one column)");
        continue;
      }
      // The name is stored as written, not as its current column name.
      record->signals.push_back(name);
    }
  }
  return ok;
}

// The criteria on measured quantities and on trips.
bool ReadMeasuredCheck(TomlReader &r, const toml::table &table, CheckCriteria *check) {
  // trip_fault_word is read as a number into word, then checked and converted to an int below.
  double word = 0.0;
  // The && chain stops at the first failing key, so unlike the section readers this reports only
  // one mistake.
  if (!(r.Positive(table, "reactive_current_band", Dimension::PER_UNIT,
                   &check->reactiveCurrentBand) &&
        r.Positive(table, "reactive_current_rise_time", Dimension::TIME,
                   &check->reactiveCurrentRiseTime) &&
        r.Positive(table, "reactive_current_settling_time", Dimension::TIME,
                   &check->reactiveCurrentSettlingTime) &&
        r.Positive(table, "reactive_current_settling_band", Dimension::PER_UNIT,
                   &check->reactiveCurrentSettlingBand) &&
        r.Positive(table, "active_power_recovery_90", Dimension::TIME,
                   &check->activePowerRecovery90) &&
        r.Positive(table, "peak_current_limit", Dimension::CURRENT, &check->peakCurrentLimit) &&
        r.Boolean(table, "no_pole_slip", &check->noPoleSlip) &&
        r.Positive(table, "trip_fault_word", Dimension::NUMBER, &word) &&
        r.Optional(table, "trip_after", Dimension::TIME, &check->tripAfter) &&
        r.Positive(table, "trip_before", Dimension::TIME, &check->tripBefore) &&
        r.Positive(table, "stay_connected_for", Dimension::TIME, &check->stayConnectedFor)))
    return false;
  if (const toml::node *node = table.get("trip_fault_word")) {
    // The word must be whole and fit in an int: 16 passes, while 16.5 and 3e9 are refused.
    if (word != std::floor(word) || word > 2147483647.0) {
      return r.Fail(
          *node, "trip_fault_word: expected the fault word's bits as a whole number, such as 16");
    }
    check->tripFaultWord = static_cast<int>(word);
    // Both bounds of the interval are required once a fault word is given.
    if (table.get("trip_after") == nullptr || table.get("trip_before") == nullptr) {
      return r.Fail(
          *node,
          "trip_fault_word needs trip_after and trip_before, the interval the trip must come in");
    }
    // Negated so that NaN fails too; equal times, such as both 2 s, are refused.
    if (!(check->tripBefore > check->tripAfter)) {
      return r.Fail(*table.get("trip_before"), "trip_before must be later than trip_after");
    }
  } else if (const toml::node *other =
                 table.get("trip_after") ? table.get("trip_after") : table.get("trip_before")) {
    // Either bound given without trip_fault_word is refused, and the error points at trip_after if
    // both are present.
    return r.Fail(*other, "trip_after and trip_before go with trip_fault_word");
  }
  return true;
}

// Active power in events, and behaviour outside them a scenario plans.
bool ReadUnplannedCheck(TomlReader &r, const toml::table &table, CheckCriteria *check) {
  // Like ReadMeasuredCheck, this stops at the first key that fails to read.
  return r.NonNegative(table, "active_power_import_limit", Dimension::PER_UNIT,
                       &check->activePowerImportLimit) &&
         r.Text(table, "planned_ride_through", &check->plannedRideThrough) &&
         r.Text(table, "planned_trip", &check->plannedTrip) &&
         r.Text(table, "planned_oscillation", &check->plannedOscillation) &&
         r.Positive(table, "oscillation_damping_ratio", Dimension::NUMBER,
                    &check->oscillationDampingRatio);
}

// An unknown key refuses the whole [check] table before any value is read. Then the measured and
// unplanned criteria are read, then the general ones, and the first failing group stops the rest.
bool ReadCheck(TomlReader &r, const toml::table &table, CheckCriteria *check) {
  if (!r.OnlyKeys(table, "[check]",
                  {"connected_at_end",
                   "no_trip",
                   "reactive_current_tolerance",
                   "reactive_power_tolerance",
                   "recovery_time",
                   "recovery_band",
                   "steady_power_tolerance",
                   "steady_reactive_power_tolerance",
                   "expected_failure",
                   "reactive_current_band",
                   "reactive_current_rise_time",
                   "reactive_current_settling_time",
                   "reactive_current_settling_band",
                   "active_power_recovery_90",
                   "peak_current_limit",
                   "no_pole_slip",
                   "trip_fault_word",
                   "trip_after",
                   "trip_before",
                   "stay_connected_for",
                   "active_power_import_limit",
                   "planned_ride_through",
                   "planned_trip",
                   "planned_oscillation",
                   "oscillation_damping_ratio"}))
    return false;
  if (!ReadMeasuredCheck(r, table, check) || !ReadUnplannedCheck(r, table, check)) return false;
  return r.Boolean(table, "connected_at_end", &check->connectedAtEnd) &&
         r.Boolean(table, "no_trip", &check->noTrip) &&
         r.Positive(table, "reactive_current_tolerance", Dimension::PER_UNIT,
                    &check->reactiveCurrentTolerance) &&
         r.Positive(table, "reactive_power_tolerance", Dimension::PER_UNIT,
                    &check->reactivePowerTolerance) &&
         r.Positive(table, "recovery_time", Dimension::TIME, &check->recoveryTime) &&
         r.Positive(table, "recovery_band", Dimension::PER_UNIT, &check->recoveryBand) &&
         r.Positive(table, "steady_power_tolerance", Dimension::PER_UNIT,
                    &check->steadyPowerTolerance) &&
         r.Positive(table, "steady_reactive_power_tolerance", Dimension::PER_UNIT,
                    &check->steadyReactivePowerTolerance) &&
         r.Text(table, "expected_failure", &check->expectedFailure);
}

// This is the only place the two steady values are set; SteadyWindow takes a non-negative
// steadyFrom as an explicit window.
bool ReadSteadyWindow(TomlReader &r, const toml::node &node, Scenario *scenario) {
  const toml::array *array = node.as_array();
  if (array == nullptr || array->size() != 2)
    return r.Fail(node, "steady_window: expected [from, to], such as [\"8 s\", \"9 s\"]");
  if (!r.Quantity(*array->get(0), "steady_window", Dimension::TIME, &scenario->steadyFrom) ||
      !r.Quantity(*array->get(1), "steady_window", Dimension::TIME, &scenario->steadyTo))
    return false;
  // For example, ["9 s", "8 s"] or a negative start is refused.
  if (!(scenario->steadyFrom >= 0.0 && scenario->steadyTo > scenario->steadyFrom)) {
    return r.Fail(node, "steady_window: needs 0 <= from < to");
  }
  return true;
}

// A name that stays one file name: no folder part, no hidden or parent entry.
bool IsPlainFileName(const std::string &name) {
  // Empty names, names over 100 characters and names with a leading dot are refused; "run-1.v2"
  // passes, while "..", ".x" and "a/b" do not.
  if (name.empty() || name.size() > 100 || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
  });
}

bool ReadRoot(TomlReader &r, const toml::table &root, Scenario *s) {
  // Unknown top-level keys are reported, but the result is ignored so that the known parts are
  // still read.
  r.OnlyKeys(root, "the scenario",
             {"name", "description", "duration", "steady_window", "plant", "controller", "command",
              "event", "record", "check"});
  // Every part is read even after a mistake, so that all of them are
  // reported at once.
  if (r.Text(root, "name", &s->name) && root.get("name") != nullptr && !IsPlainFileName(s->name)) {
    // The name becomes the output folder and the record's file names.
    r.Fail(
        *root.get("name"),
        "name: use letters, digits, '_', '-' and '.', not starting with '.' (it names the output "
        "folder and files)");
  }
  r.Text(root, "description", &s->description);
  bool duration = false;
  // duration stays false unless the value read and is at most 120 s. The end-of-run warnings below
  // are only produced when it is true.
  if (root.get("duration") == nullptr) {
    r.Fail(root, "the scenario needs a duration, such as duration = \"14 s\"");
  } else if (r.Positive(root, "duration", Dimension::TIME, &s->duration)) {
    // The summary keeps a few values of every 50 us step in memory.
    duration = s->duration <= 120.0 || r.Fail(*root.get("duration"), "duration: at most 120 s");
  }
  if (const toml::table *t = r.Table(root, "plant"); t != nullptr) ReadPlant(r, *t, &s->plant);
  if (const toml::table *t = r.Table(root, "controller"); t != nullptr)
    ReadController(r, *t, &s->controllerParameters);
  // The result is not used: failures are recorded in the reader and show up through r.Failed() at
  // the end.
  if (const toml::node *n = root.get("command"); n != nullptr) ReadCommands(r, *n, &s->commands);
  bool events = true;
  // Events are read after [plant] so that frequency events default to the scenario's own grid
  // frequency.
  if (const toml::node *n = root.get("event"); n != nullptr)
    events = ReadEvents(r, *n, s->plant.gridFrequency, &s->events);
  if (const toml::table *t = r.Table(root, "record"); t != nullptr) ReadRecord(r, *t, &s->record);
  if (const toml::table *t = r.Table(root, "check"); t != nullptr) ReadCheck(r, *t, &s->check);
  if (const toml::node *n = root.get("steady_window"); n != nullptr) ReadSteadyWindow(r, *n, s);

  // Without the run command the controller never leaves standstill.
  const bool runs = std::any_of(s->commands.begin(), s->commands.end(), [](const CommandPoint &c) {
    return c.run.has_value() && *c.run != 0.0;
  });
  // Only raised when nothing else failed, so a command table that did not read is not also blamed
  // for a missing run. Any non-zero run counts, such as 0.5.
  if (!runs && !r.Failed()) {
    const toml::node *commands = root.get("command");
    r.Fail(commands != nullptr ? *commands : static_cast<const toml::node &>(root),
           "no [[command]] sets run = 1: the controller would stay at standstill for the whole "
           "run; add "
           "[[command]] with time = \"0 s\" and run = 1");
  }
  // An event from the end on never acts: most likely a shortened duration.
  if (duration && events) {
    const toml::array *tables =
        root.get("event") != nullptr ? root.get("event")->as_array() : nullptr;
    for (std::size_t k = 0; k < s->events.size(); ++k) {
      // An event counts as at the end when it starts within half a controller step of it; in a 14
      // s run, a start of 13.99998 s or later is warned about.
      if (s->events[k].start < s->duration - kControllerStep / 2) continue;
      char message[200];
      std::snprintf(
          message, sizeof message,
          "[[event]] %zu starts at %g s, at or after the end of the %g s run: it never acts", k,
          s->events[k].start, s->duration);
      // With events true, every [[event]] table was kept in order, so index k matches the k-th
      // table; the bounds check still guards the lookup.
      const toml::node *start =
          tables != nullptr && k < tables->size() && tables->get(k)->as_table() != nullptr
              ? tables->get(k)->as_table()->get("start")
              : nullptr;
      r.WarnAt(start != nullptr ? *start : static_cast<const toml::node &>(root), message);
    }
  }
  // Warnings never affect the result; only failures recorded in the reader do.
  return !r.Failed();
}

// The node a --set value becomes: TOML if it reads as a TOML value (3,
// true, "9 s", [1, 2]), else the text as a string, so that 9.5 s needs no
// quotes.
toml::table ParseOverrideValue(const std::string &value) {
  // The value is parsed as the right-hand side of a single key: 3 stays an integer, and 9.5 s does
  // not parse, so it becomes the string "9.5 s". Text that adds further keys fails the size check
  // and is also kept as a string.
  try {
    toml::table parsed = toml::parse("value = " + value);
    if (parsed.size() == 1 && parsed.get("value") != nullptr) return parsed;
  } catch (const toml::parse_error &) {
  }
  toml::table text;
  text.insert("value", value);
  return text;
}

// Only ASCII digits, with no sign: "0" and "12" are indexes, while "-1" and "" are not.
bool IsIndex(std::string_view part) {
  return !part.empty() &&
         std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Sets KEY (dotted: plant.short_circuit_ratio, event.0.magnitude,
// controller.parameters.12) in the scenario's table. Tables on the way are
// made when missing; an index may name an existing element, or one past the
// last to add a table ([[event]] or [[command]]).
const toml::node *ApplyOverride(toml::table *root, const ScenarioOverride &o, std::string *error) {
  // The key is split on '.', so a part can never contain a dot. An empty key, or one with an empty
  // part such as plant..x, is refused.
  std::vector<std::string> parts;
  std::stringstream in(o.key);
  for (std::string part; std::getline(in, part, '.');) parts.push_back(part);
  const std::string argument = "--set " + o.key + "=" + o.value;
  if (parts.empty() ||
      std::any_of(parts.begin(), parts.end(), [](const std::string &p) { return p.empty(); })) {
    *error =
        argument + ": KEY is a dotted name such as plant.short_circuit_ratio or event.0.magnitude";
    return nullptr;
  }
  // at walks down from the root one part at a time; path is the dotted prefix already walked and
  // is used in messages.
  toml::node *at = root;
  std::string path;
  for (std::size_t k = 0; k + 1 <= parts.size(); ++k) {
    const std::string &part = parts[k];
    const bool last = k + 1 == parts.size();
    const std::string here = path.empty() ? part : path + "." + part;
    toml::node *next = nullptr;
    if (toml::table *table = at->as_table()) {
      // An all-digit part under a table is refused, so indexes only work where the node is already
      // an array.
      if (IsIndex(part)) {
        *error = argument + ": '" + path + "' is a table, not a list: '" + part + "' is no key";
        return nullptr;
      }
      if (last) {
        toml::table value = ParseOverrideValue(o.value);
        // visit passes the parsed node with its concrete type to insert_or_assign, which replaces
        // whatever the key held, even a table or an array.
        value.get("value")->visit([&](auto &&v) { table->insert_or_assign(part, v); });
        return table->get(part);
      }
      next = table->get(part);
      if (next == nullptr) {
        // The scenario's lists of tables are [[event]] and [[command]]; an
        // element of the ParameterVector changes the defaults.
        if (path.empty() && (part == "event" || part == "command")) {
          // At the root, event and command are made as empty arrays, so the next part must be an
          // index.
          table->insert(part, toml::array{});
        } else if (path == "controller" && part == "parameters") {
          // The new array is filled with the defaults so that controller.parameters.12 changes one
          // element while the array keeps the 20 entries ReadController requires.
          toml::array defaults;
          for (double value : kDefaultParameterVector) defaults.push_back(value);
          table->insert(part, defaults);
        } else {
          // Any other missing key becomes an empty table, such as plant for
          // plant.short_circuit_ratio.
          table->insert(part, toml::table{});
        }
        next = table->get(part);
      }
    } else if (toml::array *array = at->as_array()) {
      if (!IsIndex(part)) {
        *error = argument + ": '" + path + "' is a list: give an index, such as " + path + ".0";
        return nullptr;
      }
      // An index too large for size_t is past the end like any other.
      std::size_t index = 0;
      const auto parsed = std::from_chars(part.data(), part.data() + part.size(), index);
      const bool inRange = parsed.ec == std::errc{} && parsed.ptr == part.data() + part.size();
      // With 2 events, index 0 or 1 can be set or descended into. Index 2 can only be descended
      // into, so event.2.kind adds a third table. Index 3 is refused.
      if (!inRange || index > array->size() || (index == array->size() && last)) {
        *error = argument + ": '" + path + "' has " + std::to_string(array->size()) +
                 " elements (indexes 0 to " + std::to_string(array->size()) +
                 ", the last to add a table)";
        return nullptr;
      }
      if (last) {
        toml::table value = ParseOverrideValue(o.value);
        // replace puts the new value at index and keeps the array's length.
        value.get("value")->visit(
            [&](auto &&v) { array->replace(array->begin() + static_cast<long>(index), v); });
        return array->get(index);
      }
      // Appending is allowed only exactly one past the end, so the indexes stay dense.
      if (index == array->size()) array->push_back(toml::table{});
      next = array->get(index);
    } else {
      *error = argument + ": '" + path + "' is a value, not a table";
      return nullptr;
    }
    at = next;
    path = here;
  }
  return nullptr;
}

}  // namespace

// Splits at the first '=', so the value may itself contain '='. An empty key is refused, but an
// empty value is passed on.
bool ParseOverride(const std::string &argument, ScenarioOverride *o, std::string *error) {
  const std::size_t equals = argument.find('=');
  if (equals == std::string::npos || equals == 0) {
    *error = "--set " + argument + ": expected KEY=VALUE, such as plant.short_circuit_ratio=3";
    return false;
  }
  o->key = argument.substr(0, equals);
  o->value = argument.substr(equals + 1);
  return true;
}

bool ReadScenario(const std::string &text, const std::string &origin, Scenario *scenario,
                  std::string *error, const std::vector<ScenarioOverride> &overrides) {
  *scenario = Scenario{};
  scenario->origin = origin;
  TomlReader reader(origin);
  toml::table root;
  // Overrides act on the parsed table before any section reader runs, so an overridden value goes
  // through the same checks as one written in the file.
  if (!ParseTomlText(text, origin, &root, error)) return false;
  std::string problems;
  // Every override is tried, and all their problems are joined with newlines before the read gives
  // up.
  for (const ScenarioOverride &o : overrides) {
    std::string problem;
    const toml::node *node = ApplyOverride(&root, o, &problem);
    if (node == nullptr) {
      problems += (problems.empty() ? "" : "\n") + problem;
      continue;
    }
    reader.MarkOverride(node, o.key + "=" + o.value);
  }
  if (!problems.empty()) {
    *error = problems;
    return false;
  }
  // On failure only the reader's error text is returned; warnings are kept only when the read
  // succeeds.
  if (!ReadRoot(reader, root, scenario)) {
    *error = reader.Error();
    return false;
  }
  scenario->warnings = reader.Warnings();
  // With no name, the origin's stem names the scenario: runs/dip.toml gives "dip".
  if (scenario->name.empty()) scenario->name = std::filesystem::path(origin).stem().string();
  return true;
}

bool ReadScenarioFile(const std::string &path, Scenario *scenario, std::string *error,
                      const std::vector<ScenarioOverride> &overrides) {
  // A folder gets a message listing its .toml files, sorted, instead of a read error.
  if (std::filesystem::is_directory(path)) {
    std::vector<std::string> names;
    std::error_code ec;
    // Passing ec keeps a failed listing from throwing; the message then lists no files.
    for (const auto &entry : std::filesystem::directory_iterator(path, ec)) {
      if (entry.path().extension() == ".toml") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string files;
    for (const auto &name : names) files += (files.empty() ? "" : ", ") + name;
    *error =
        path +
        ": is a folder, not a scenario file (give a .toml file or the name of a built-in scenario" +
        (files.empty() ? std::string(")") : "; the folder holds " + files + ")");
    return false;
  }
  std::string text;
  // The file is read only up to kMaxScenarioFileBytes before any parsing.
  if (!ReadBoundedFile(path, kMaxScenarioFileBytes, &text, error)) return false;
  if (!ReadScenario(text, path, scenario, error, overrides)) return false;
  // Without a name the file's stem names the output folder, and "...toml"
  // would name ".." (a `name` in the file is checked where it is read).
  if (!IsPlainFileName(scenario->name)) {
    *error = path + ": the file name '" + scenario->name +
             "' cannot name the output folder; nothing was run (rename the file, or set name = "
             "\"...\" in it: letters, digits, '_', '-' and '.', not starting with '.')";
    return false;
  }
  return true;
}

}  // namespace tarvelo::sim

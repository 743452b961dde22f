#include "gridcode/grid_code_reader.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>

#include "common/embedded_files.h"
#include "common/quantity.h"
#include "common/text_file_reader.h"
#include "common/toml_reader.h"

namespace tarvelo::sim {
namespace {

const std::vector<GridCodeCriterionKey> kCriterionKeys = {
    {"reactive_current_band", false},
    {"reactive_current_rise_time", true},
    {"reactive_current_settling_time", true},
    {"reactive_current_settling_band", false},
    {"active_power_recovery_90", true},
    {"recovery_time", true},
    {"recovery_band", false},
};

// A curve: an array of [time, value] corners, times from 0 and never
// falling, values within [lowest, highest].
bool ReadCurve(TomlReader &r, const toml::node &node, const std::string &key, Dimension dimension,
               double lowest, double highest, EnvelopeCurve *curve) {
  const toml::array *array = node.as_array();
  if (array == nullptr || array->empty()) {
    return r.Fail(
        node,
        key +
            ": expected an array of [time, value] corners such as [[0.0, 0.3], [\"160 ms\", 0.3]]");
  }
  bool ok = true;
  for (std::size_t k = 0; k < array->size(); ++k) {
    const toml::node &element = *array->get(k);
    const toml::array *pair = element.as_array();
    const std::string where = key + " corner " + std::to_string(k + 1);
    if (pair == nullptr || pair->size() != 2) {
      ok = r.Fail(element, where + ": expected [time, value]");
      continue;
    }
    EnvelopeCorner corner;
    if (!r.Quantity(*pair->get(0), where + " time", Dimension::TIME, &corner.time) ||
        !r.Quantity(*pair->get(1), where + " value", dimension, &corner.value)) {
      ok = false;
      continue;
    }
    if (k == 0 && corner.time != 0.0) {
      ok = r.Fail(*pair->get(0),
                  where + ": the first corner must be at time 0 (the disturbance's start)");
    } else if (corner.time < 0.0) {
      ok = r.Fail(*pair->get(0), where + ": time must not be negative");
    } else if (!curve->empty() && corner.time < curve->back().time) {
      std::ostringstream message;
      message << where << ": times must not fall (" << corner.time << " s after "
              << curve->back().time << " s)";
      ok = r.Fail(*pair->get(0), message.str());
    }
    if (corner.value < lowest || corner.value > highest) {
      std::ostringstream range;
      range << where << ": value " << corner.value << " " << UnitSymbol(dimension) << " outside "
            << lowest << " to " << highest << " " << UnitSymbol(dimension);
      ok = r.Fail(*pair->get(1), range.str());
    }
    curve->push_back(corner);
  }
  return ok;
}

const std::pair<const char *, ZoneKind> kZoneKinds[] = {
    {"continuous", ZoneKind::CONTINUOUS}, {"mandatory", ZoneKind::MANDATORY},
    {"permissive", ZoneKind::PERMISSIVE}, {"momentary_cessation", ZoneKind::MOMENTARY_CESSATION},
    {"no_trip", ZoneKind::NO_TRIP},       {"remain_connected", ZoneKind::REMAIN_CONNECTED},
    {"may_trip", ZoneKind::MAY_TRIP},     {"must_trip", ZoneKind::MUST_TRIP},
};

// One band: {kind = "permissive", from = 0.30, to = 0.45, time = "160 ms",
// table = "Table 15"}; a sloped time is [at from, at to].
bool ReadZone(TomlReader &r, const toml::node &node, const std::string &where, Dimension dimension,
              double lowest, double highest, ZoneBand *band) {
  const toml::table *table = node.as_table();
  if (table == nullptr) {
    return r.Fail(node, where +
                            ": expected a table such as {kind = \"permissive\", from = 0.30, "
                            "to = 0.45, time = \"160 ms\", table = \"Table 15\"}");
  }
  bool ok = r.OnlyKeys(*table, where, {"kind", "from", "to", "time", "table"});
  std::string kind;
  ok = r.Text(*table, "kind", &kind) && ok;
  const auto found = std::find_if(std::begin(kZoneKinds), std::end(kZoneKinds),
                                  [&kind](const auto &k) { return kind == k.first; });
  if (found == std::end(kZoneKinds)) {
    std::string list;
    for (const auto &k : kZoneKinds) list += (list.empty() ? "" : ", ") + std::string(k.first);
    return r.Fail(table->get("kind") != nullptr ? *table->get("kind") : node,
                  where + ": kind must be one of " + list);
  }
  band->kind = found->second;
  for (const auto &[key, value] :
       {std::pair<const char *, double *>{"from", &band->from}, {"to", &band->to}}) {
    const toml::node *edge = table->get(key);
    if (edge == nullptr) {
      ok = r.Fail(node, where + " needs '" + key + "'");
    } else if (r.Quantity(*edge, where + " " + key, dimension, value)) {
      if (*value < lowest || *value > highest) {
        std::ostringstream range;
        range << where << " " << key << ": " << *value << " " << UnitSymbol(dimension)
              << " outside " << lowest << " to " << highest << " " << UnitSymbol(dimension);
        ok = r.Fail(*edge, range.str());
      }
    } else {
      ok = false;
    }
  }
  if (ok && !(band->from < band->to)) ok = r.Fail(node, where + ": 'from' must lie below 'to'");
  if (const toml::node *time = table->get("time")) {
    const toml::array *pair = time->as_array();
    if (pair != nullptr && pair->size() == 2) {
      ok = r.Quantity(*pair->get(0), where + " time", Dimension::TIME, &band->time) && ok;
      ok = r.Quantity(*pair->get(1), where + " time", Dimension::TIME, &band->timeAtTo) && ok;
    } else if (pair != nullptr) {
      ok = r.Fail(*time, where + " time: one time, or [time at 'from', time at 'to']");
    } else {
      ok = r.Quantity(*time, where + " time", Dimension::TIME, &band->time) && ok;
    }
    if (band->time < 0.0 || (pair != nullptr && band->timeAtTo < 0.0))
      ok = r.Fail(*time, where + " time: must not be negative");
    if (band->kind == ZoneKind::CONTINUOUS || band->kind == ZoneKind::MAY_TRIP)
      ok = r.Fail(*time, where + ": a " + found->first + " zone has no time");
  } else if (band->kind == ZoneKind::MUST_TRIP) {
    ok = r.Fail(node, where + ": a must_trip zone needs its clearing time ('time')");
  }
  ok = r.Text(*table, "table", &band->table) && ok;
  return ok;
}

// The bands of one side that build a curve must follow each other without
// gap or overlap, their times never falling towards nominal.
bool CheckZoneSide(TomlReader &r, const toml::node &node, const std::string &key,
                   const std::vector<ZoneBand> &zones, double nominal, bool low, bool trip) {
  const EnvelopeCurve curve = CurveFromZones(zones, nominal, low, trip);
  std::vector<const ZoneBand *> side;
  for (const ZoneBand &b : zones) {
    const bool wanted = trip ? b.kind == ZoneKind::MUST_TRIP
                             : IsRideThroughKind(b.kind) && b.kind != ZoneKind::CONTINUOUS;
    if (wanted && (low ? b.to <= nominal : b.from >= nominal)) side.push_back(&b);
  }
  std::sort(side.begin(), side.end(), [low](const ZoneBand *a, const ZoneBand *b) {
    return low ? a->from < b->from : a->to > b->to;
  });
  for (std::size_t k = 0; k < side.size(); ++k) {
    if (side[k]->time < 0.0)
      return r.Fail(node, key + ": every band that builds the curve needs its 'time'");
    if (k > 0) {
      const double previousNear = low ? side[k - 1]->to : side[k - 1]->from;
      const double far = low ? side[k]->from : side[k]->to;
      if (std::fabs(previousNear - far) > 1e-12)
        return r.Fail(node, key + ": the bands leave a gap or overlap at " +
                                std::to_string(std::min(previousNear, far)));
    }
  }
  for (std::size_t k = 1; k < curve.size(); ++k) {
    if (curve[k].time < curve[k - 1].time)
      return r.Fail(node, key + ": the bands' times must not fall towards nominal");
  }
  return true;
}

bool ReadEnvelope(TomlReader &r, const toml::table &table, const std::string &section,
                  Dimension dimension, double lowest, double highest, double nominal,
                  Envelope *envelope, VoltageMeasure *measure) {
  bool ok = measure != nullptr
                ? r.OnlyKeys(table, "[" + section + "]",
                             {"low", "high", "trip_low", "trip_high", "zones", "measure"})
                : r.OnlyKeys(table, "[" + section + "]",
                             {"low", "high", "trip_low", "trip_high", "zones"});
  const std::pair<const char *, EnvelopeCurve *> curves[] = {{"low", &envelope->low},
                                                             {"high", &envelope->high},
                                                             {"trip_low", &envelope->tripLow},
                                                             {"trip_high", &envelope->tripHigh}};
  for (const auto &[key, curve] : curves) {
    if (const toml::node *node = table.get(key)) {
      ok = ReadCurve(r, *node, section + "." + key, dimension, lowest, highest, curve) && ok;
    }
  }
  if (measure != nullptr) {
    if (const toml::node *node = table.get("measure")) {
      const std::string text = node->value<std::string>().value_or("");
      bool known = false;
      for (VoltageMeasure m : {VoltageMeasure::POSITIVE_SEQUENCE, VoltageMeasure::PHASE_TO_GROUND,
                               VoltageMeasure::PHASE_TO_PHASE}) {
        if (text == VoltageMeasureKey(m)) {
          *measure = m;
          known = true;
        }
      }
      if (!known) {
        ok = r.Fail(*node, section +
                               ".measure: expected \"positive_sequence\", "
                               "\"phase_to_ground\" or \"phase_to_phase\"");
      }
    }
  }
  const toml::node *zones = table.get("zones");
  if (zones == nullptr) return ok;
  const toml::array *array = zones->as_array();
  if (array == nullptr) return r.Fail(*zones, section + ".zones: expected an array of bands");
  bool zonesOk = true;
  for (std::size_t k = 0; k < array->size(); ++k) {
    ZoneBand band;
    const std::string where = section + ".zones band " + std::to_string(k + 1);
    if (!ReadZone(r, *array->get(k), where, dimension, lowest, highest, &band)) {
      zonesOk = false;
      continue;
    }
    const bool sided = band.to <= nominal || band.from >= nominal;
    if (!sided && band.kind != ZoneKind::CONTINUOUS && band.kind != ZoneKind::MAY_TRIP) {
      zonesOk = r.Fail(*array->get(k), where + ": only a continuous band may span nominal");
      continue;
    }
    envelope->zones.push_back(band);
  }
  if (!zonesOk) return false;
  // A side without a curve of its own takes the one its bands build.
  const struct {
    const char *key;
    EnvelopeCurve *curve;
    bool low, trip;
  } sides[] = {{"low", &envelope->low, true, false},
               {"high", &envelope->high, false, false},
               {"trip_low", &envelope->tripLow, true, true},
               {"trip_high", &envelope->tripHigh, false, true}};
  for (const auto &side : sides) {
    if (table.get(side.key) != nullptr || !side.curve->empty()) continue;
    if (!CheckZoneSide(r, *zones, section + ".zones (" + side.key + " side)", envelope->zones,
                       nominal, side.low, side.trip)) {
      ok = false;
      continue;
    }
    *side.curve = CurveFromZones(envelope->zones, nominal, side.low, side.trip);
  }
  return ok;
}

// [reactive_current] and [active_power_recovery]: what the code asks for,
// each number with the table it comes from.
bool ReadReactiveCurrent(TomlReader &r, const toml::table &table, ReactiveCurrentRequirement *q) {
  bool ok = r.OnlyKeys(table, "[reactive_current]",
                       {"gain_min", "gain_max", "gain_default", "dead_band", "reference",
                        "negative_sequence", "rise_time", "settling_time", "tolerance", "table"});
  q->stated = true;
  const struct {
    const char *key;
    double *value;
    Dimension dimension;
  } fields[] = {{"gain_min", &q->gainMin, Dimension::PER_UNIT},
                {"gain_max", &q->gainMax, Dimension::PER_UNIT},
                {"gain_default", &q->gainDefault, Dimension::PER_UNIT},
                {"dead_band", &q->deadBand, Dimension::PER_UNIT},
                {"rise_time", &q->riseTime, Dimension::TIME},
                {"settling_time", &q->settlingTime, Dimension::TIME},
                {"tolerance", &q->tolerance, Dimension::PER_UNIT}};
  for (const auto &f : fields) {
    const toml::node *node = table.get(f.key);
    if (node == nullptr) continue;
    if (!r.Quantity(*node, f.key, f.dimension, f.value)) {
      ok = false;
    } else if (*f.value < 0.0) {
      ok = r.Fail(*node, std::string(f.key) + " must not be negative");
    }
  }
  if (q->gainMin >= 0.0 && q->gainMax >= 0.0 && q->gainMin > q->gainMax) {
    ok = r.Fail(*table.get("gain_max"), "gain_max lies below gain_min");
  } else if (q->gainDefault >= 0.0 && q->gainMin >= 0.0 && q->gainMax >= 0.0 &&
             (q->gainDefault < q->gainMin || q->gainDefault > q->gainMax)) {
    ok = r.Fail(*table.get("gain_default"), "gain_default lies outside gain_min to gain_max");
  }
  ok = r.Text(table, "reference", &q->reference) && ok;
  if (!q->reference.empty() && q->reference != "pre_fault_average" && q->reference != "nominal") {
    ok =
        r.Fail(*table.get("reference"), "reference: expected \"pre_fault_average\" or \"nominal\"");
  }
  if (const toml::node *node = table.get("negative_sequence")) {
    if (!node->is_boolean()) {
      ok = r.Fail(*node, "negative_sequence: expected true or false");
    } else {
      q->negativeSequence = node->value<bool>().value();
    }
  }
  return r.Text(table, "table", &q->table) && ok;
}

bool ReadActivePowerRecovery(TomlReader &r, const toml::table &table,
                             ActivePowerRecoveryRequirement *p) {
  bool ok = r.OnlyKeys(table, "[active_power_recovery]", {"level", "time", "table"});
  p->stated = true;
  for (const auto &[key, value, dimension] :
       {std::tuple<const char *, double *, Dimension>{"level", &p->level, Dimension::PER_UNIT},
        {"time", &p->time, Dimension::TIME}}) {
    const toml::node *node = table.get(key);
    if (node == nullptr) {
      ok = r.Fail(table, std::string("[active_power_recovery] needs ") + key);
    } else if (!r.Quantity(*node, key, dimension, value)) {
      ok = false;
    } else if (!(*value > 0.0)) {
      ok = r.Fail(*node, std::string(key) + " must be positive");
    }
  }
  return r.Text(table, "table", &p->table) && ok;
}

bool ReadProfile(TomlReader &r, const toml::table &table, FaultRideThroughProfile *p) {
  struct Field {
    const char *key;
    double *value;
    Dimension dimension;
  };
  const Field fields[] = {
      {"u_ret", &p->uRet, Dimension::PER_UNIT},     {"t_clear", &p->tClear, Dimension::TIME},
      {"u_clear", &p->uClear, Dimension::PER_UNIT}, {"u_rec1", &p->uRec1, Dimension::PER_UNIT},
      {"t_rec1", &p->tRec1, Dimension::TIME},       {"t_rec2", &p->tRec2, Dimension::TIME},
      {"u_rec2", &p->uRec2, Dimension::PER_UNIT},   {"t_rec3", &p->tRec3, Dimension::TIME},
  };
  bool ok =
      r.OnlyKeys(table, "[profile]",
                 {"u_ret", "t_clear", "u_clear", "u_rec1", "t_rec1", "t_rec2", "u_rec2", "t_rec3"});
  bool complete = true;
  for (const auto &f : fields) {
    const toml::node *node = table.get(f.key);
    if (node == nullptr) {
      complete = ok = r.Fail(table, std::string("[profile] needs ") + f.key);
      continue;
    }
    if (!r.Quantity(*node, f.key, f.dimension, f.value)) {
      complete = ok = false;
    } else if (*f.value < 0.0 || (f.dimension == Dimension::PER_UNIT && *f.value > 1.0)) {
      complete = ok =
          r.Fail(*node, std::string(f.key) + ": outside " +
                            (f.dimension == Dimension::TIME ? "0 s and above" : "0 to 1 pu"));
    }
  }
  if (!complete) return false;
  if (!(p->tClear <= p->tRec1 && p->tRec1 <= p->tRec2 && p->tRec2 <= p->tRec3)) {
    ok = r.Fail(table, "[profile]: times must not fall: t_clear <= t_rec1 <= t_rec2 <= t_rec3");
  }
  if (!(p->uRet <= p->uClear && p->uClear <= p->uRec1 && p->uRec1 <= p->uRec2)) {
    ok = r.Fail(table, "[profile]: voltages must not fall: u_ret <= u_clear <= u_rec1 <= u_rec2");
  }
  return ok;
}

bool ReadCriteria(TomlReader &r, const toml::table &table,
                  std::vector<std::pair<std::string, double>> *criteria) {
  bool ok = true;
  for (auto &&[key, node] : table) {
    const auto found =
        std::find_if(kCriterionKeys.begin(), kCriterionKeys.end(),
                     [&key = key](const GridCodeCriterionKey &k) { return key.str() == k.key; });
    if (found == kCriterionKeys.end()) {
      std::string list;
      for (const auto &k : kCriterionKeys) list += (list.empty() ? "" : ", ") + std::string(k.key);
      ok = r.FailAt(key.source(), "unknown key '" + std::string(key.str()) +
                                      "' in [criteria] (known: " + list + ")");
      continue;
    }
    double value = 0.0;
    if (!r.Quantity(node, found->key, found->isTime ? Dimension::TIME : Dimension::PER_UNIT,
                    &value)) {
      ok = false;
    } else if (!(value > 0.0)) {
      ok = r.Fail(node, std::string(found->key) + " must be positive");
    } else {
      criteria->emplace_back(found->key, value);
    }
  }
  return ok;
}

// The stated requirements become the criteria they are judged by, unless
// [criteria] sets them itself.
void AddRequirementCriteria(GridCode *code) {
  auto add = [code](const char *key, double value) {
    if (value <= 0.0) return;
    for (const auto &c : code->criteria) {
      if (c.first == key) return;
    }
    code->criteria.emplace_back(key, value);
  };
  const ReactiveCurrentRequirement &q = code->reactiveCurrent;
  if (q.stated) {
    add("reactive_current_rise_time", q.riseTime);
    add("reactive_current_settling_time", q.settlingTime);
    add("reactive_current_settling_band", q.settlingTime > 0.0 ? q.tolerance : -1.0);
  }
  const ActivePowerRecoveryRequirement &p = code->activePowerRecovery;
  // The criterion measures the time to 90 % of the power before.
  if (p.stated && std::fabs(p.level - 0.9) < 1e-9) add("active_power_recovery_90", p.time);
}

bool ReadRoot(TomlReader &r, const toml::table &root, GridCode *code) {
  bool ok = r.OnlyKeys(
      root, "the grid code",
      {"name", "title", "edition", "source", "status", "nominal_frequency", "notes", "profile",
       "voltage", "frequency", "criteria", "reactive_current", "active_power_recovery"});
  ok = r.Text(root, "name", &code->name) && ok;
  ok = r.Text(root, "title", &code->title) && ok;
  ok = r.Text(root, "edition", &code->edition) && ok;
  ok = r.Text(root, "source", &code->source) && ok;
  for (const char *key : {"edition", "source"}) {
    if (root.get(key) == nullptr) {
      ok = r.Fail(
          root,
          std::string("a grid code needs '") + key +
              "' (which document and edition the values come from, and how they were entered)");
    }
  }
  if (const toml::node *node = root.get("status")) {
    const std::string status = node->value<std::string>().value_or("");
    if (status == "published") {
      code->status = GridCodeStatus::PUBLISHED;
    } else if (status == "example") {
      code->status = GridCodeStatus::EXAMPLE;
    } else if (status == "template") {
      code->status = GridCodeStatus::TEMPLATE;
    } else {
      ok = r.Fail(*node, "status: expected \"published\", \"example\" or \"template\"");
    }
  }
  if (const toml::node *node = root.get("nominal_frequency")) {
    if (r.Quantity(*node, "nominal_frequency", Dimension::FREQUENCY, &code->nominalFrequency)) {
      if (code->nominalFrequency != 50.0 && code->nominalFrequency != 60.0) {
        ok = r.Fail(*node, "nominal_frequency: expected 50 Hz or 60 Hz");
      }
    } else {
      ok = false;
    }
  }
  if (const toml::node *node = root.get("notes")) {
    const toml::array *notes = node->as_array();
    if (notes == nullptr) {
      ok = r.Fail(*node, "notes: expected an array of strings");
    } else {
      for (const toml::node &note : *notes) {
        if (!note.is_string()) {
          ok = r.Fail(note, "notes: expected a string");
        } else {
          code->notes.push_back(note.value<std::string>().value());
        }
      }
    }
  }
  const toml::table *profile = r.Table(root, "profile");
  const toml::table *voltage = r.Table(root, "voltage");
  const toml::table *frequency = r.Table(root, "frequency");
  const toml::table *criteria = r.Table(root, "criteria");
  const toml::table *reactive = r.Table(root, "reactive_current");
  const toml::table *recovery = r.Table(root, "active_power_recovery");
  if (profile != nullptr) {
    code->hasProfile = ReadProfile(r, *profile, &code->profile);
    ok = code->hasProfile && ok;
    // The profile is the low curve: the bands then only name the zones.
    if (code->hasProfile) code->voltage.low = ProfileCurve(code->profile);
  }
  if (voltage != nullptr) {
    if (code->hasProfile && voltage->get("low") != nullptr) {
      ok = r.Fail(*voltage->get("low"),
                  "voltage.low: the [profile] defines the low curve; give one or the other");
    }
    ok = ReadEnvelope(r, *voltage, "voltage", Dimension::PER_UNIT, 0.0, 2.0, 1.0, &code->voltage,
                      &code->voltageMeasure) &&
         ok;
  }
  if (frequency != nullptr) {
    ok = ReadEnvelope(r, *frequency, "frequency", Dimension::FREQUENCY, 0.0, 100.0,
                      code->nominalFrequency, &code->frequency, nullptr) &&
         ok;
  }
  if (reactive != nullptr) ok = ReadReactiveCurrent(r, *reactive, &code->reactiveCurrent) && ok;
  if (recovery != nullptr)
    ok = ReadActivePowerRecovery(r, *recovery, &code->activePowerRecovery) && ok;
  if (criteria != nullptr) ok = ReadCriteria(r, *criteria, &code->criteria) && ok;
  AddRequirementCriteria(code);
  if (code->status != GridCodeStatus::TEMPLATE && code->voltage.Empty() &&
      code->frequency.Empty() && !r.Failed()) {
    ok = r.Fail(root,
                "a grid code needs a [voltage] or [frequency] envelope (or [profile]); a file "
                "without values "
                "must say status = \"template\"");
  }
  return ok && !r.Failed();
}

}  // namespace

const std::vector<GridCodeCriterionKey> &GridCodeCriterionKeys() { return kCriterionKeys; }

bool ReadGridCode(const std::string &text, const std::string &origin, GridCode *code,
                  std::string *error) {
  *code = GridCode{};
  code->origin = origin;
  toml::table root;
  if (!ParseTomlText(text, origin, &root, error)) return false;
  TomlReader reader(origin);
  if (!ReadRoot(reader, root, code)) {
    *error = reader.Error();
    return false;
  }
  if (code->name.empty()) code->name = std::filesystem::path(origin).stem().string();
  if (code->title.empty()) code->title = code->name;
  return true;
}

bool ReadGridCodeFile(const std::string &path, GridCode *code, std::string *error) {
  if (std::filesystem::is_directory(path)) {
    *error = path +
             ": is a folder, not a grid code file (give a .toml file or the name of a built-in "
             "grid code)";
    return false;
  }
  std::string text;
  if (!ReadBoundedFile(path, kMaxScenarioFileBytes, &text, error)) return false;
  return ReadGridCode(text, path, code, error);
}

std::vector<std::string> BuiltinGridCodeNames() {
  std::vector<std::string> names;
  for (const auto &file : BuiltinGridCodeFiles()) names.emplace_back(file.name);
  return names;
}

bool LoadGridCode(const std::string &nameOrPath, GridCode *code, std::string *error) {
  const std::filesystem::path path(nameOrPath);
  if (path.extension() == ".toml" || std::filesystem::exists(path))
    return ReadGridCodeFile(nameOrPath, code, error);
  for (const auto &file : BuiltinGridCodeFiles()) {
    GridCode candidate;
    std::string problem;
    if (!ReadGridCode(file.text, std::string("built-in:") + file.name, &candidate, &problem))
      continue;
    if (nameOrPath == file.name || nameOrPath == candidate.name) {
      *code = candidate;
      return true;
    }
  }
  std::string list;
  for (const auto &n : BuiltinGridCodeNames()) list += (list.empty() ? "" : ", ") + n;
  *error = "no grid code file '" + nameOrPath +
           "' and no built-in grid code of that name (built-in: " + list + ")";
  return false;
}

}  // namespace tarvelo::sim

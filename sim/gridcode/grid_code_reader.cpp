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

#include "plant/quantity.h"
#include "run/embedded_files.h"
#include "scenario/text_file_reader.h"

namespace tarvelo::sim {
namespace {

class Reader {
 public:
  explicit Reader(std::string origin) : origin(std::move(origin)) {}

  bool Fail(const toml::node &node, const std::string &message) {
    return FailAt(node.source(), message);
  }
  bool FailAt(const toml::source_region &where, const std::string &message) {
    std::ostringstream out;
    out << origin << ":" << where.begin.line << ":" << where.begin.column << ": " << message;
    errors.push_back({where.begin.line, where.begin.column, out.str()});
    return false;
  }
  bool Failed() const { return !errors.empty(); }
  // Every error, one a line, in the order of the file.
  std::string Error() const {
    auto sorted = errors;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry &a, const Entry &b) {
      return std::tie(a.line, a.column) < std::tie(b.line, b.column);
    });
    std::string text;
    std::set<std::string> reported;
    for (const auto &e : sorted) {
      if (!reported.insert(e.message).second) continue;
      text += (text.empty() ? "" : "\n") + e.message;
    }
    return text;
  }

  bool OnlyKeys(const toml::table &table, const std::string &where,
                std::initializer_list<std::string_view> allowed) {
    bool ok = true;
    for (auto &&[key, node] : table) {
      if (std::find(allowed.begin(), allowed.end(), key.str()) == allowed.end()) {
        std::string list;
        for (auto name : allowed) list += (list.empty() ? "" : ", ") + std::string(name);
        ok = FailAt(key.source(), "unknown key '" + std::string(key.str()) + "' in " + where +
                                      " (known: " + list + ")");
      }
    }
    return ok;
  }

  bool Quantity(const toml::node &node, const std::string &key, Dimension dimension,
                double *value) {
    if (node.is_number()) {
      *value = node.value<double>().value();
    } else if (node.is_string()) {
      std::string message;
      if (!ParseQuantity(node.value<std::string>().value(), dimension, value, &message)) {
        return Fail(node, key + ": " + message);
      }
    } else {
      return Fail(node, key + ": expected " + DimensionName(dimension) +
                            " (a number or a string such as \"" +
                            (dimension == Dimension::TIME        ? "150 ms"
                             : dimension == Dimension::FREQUENCY ? "49 Hz"
                                                                 : "0.85") +
                            "\")");
    }
    if (!std::isfinite(*value)) return Fail(node, key + ": not a finite number");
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
      Fail(*node, std::string("'").append(key) + "' must be a table: [" + std::string(key) + "]");
      return nullptr;
    }
    return node->as_table();
  }

 private:
  struct Entry {
    std::uint32_t line;
    std::uint32_t column;
    std::string message;
  };
  std::string origin;
  std::vector<Entry> errors;
};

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
bool ReadCurve(Reader &r, const toml::node &node, const std::string &key, Dimension dimension,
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

bool ReadEnvelope(Reader &r, const toml::table &table, const std::string &section,
                  Dimension dimension, double lowest, double highest, Envelope *envelope) {
  bool ok = r.OnlyKeys(table, "[" + section + "]", {"low", "high", "trip_low", "trip_high"});
  const std::pair<const char *, EnvelopeCurve *> curves[] = {{"low", &envelope->low},
                                                             {"high", &envelope->high},
                                                             {"trip_low", &envelope->tripLow},
                                                             {"trip_high", &envelope->tripHigh}};
  for (const auto &[key, curve] : curves) {
    if (const toml::node *node = table.get(key)) {
      ok = ReadCurve(r, *node, section + "." + key, dimension, lowest, highest, curve) && ok;
    }
  }
  return ok;
}

bool ReadProfile(Reader &r, const toml::table &table, FaultRideThroughProfile *p) {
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

bool ReadCriteria(Reader &r, const toml::table &table,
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

bool ReadRoot(Reader &r, const toml::table &root, GridCode *code) {
  bool ok = r.OnlyKeys(root, "the grid code",
                       {"name", "title", "edition", "source", "status", "nominal_frequency",
                        "notes", "profile", "voltage", "frequency", "criteria"});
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
  if (profile != nullptr) {
    code->hasProfile = ReadProfile(r, *profile, &code->profile);
    ok = code->hasProfile && ok;
  }
  if (voltage != nullptr)
    ok = ReadEnvelope(r, *voltage, "voltage", Dimension::PER_UNIT, 0.0, 2.0, &code->voltage) && ok;
  if (frequency != nullptr) {
    ok = ReadEnvelope(r, *frequency, "frequency", Dimension::FREQUENCY, 0.0, 100.0,
                      &code->frequency) &&
         ok;
  }
  if (criteria != nullptr) ok = ReadCriteria(r, *criteria, &code->criteria) && ok;
  if (code->hasProfile) {
    if (voltage != nullptr && voltage->get("low") != nullptr) {
      ok = r.Fail(*voltage->get("low"),
                  "voltage.low: the [profile] defines the low curve; give one or the other");
    }
    code->voltage.low = ProfileCurve(code->profile);
  }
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
  try {
    root = toml::parse(text, origin);
  } catch (const toml::parse_error &e) {
    std::ostringstream out;
    out << origin << ":" << e.source().begin.line << ":" << e.source().begin.column << ": "
        << e.description();
    *error = out.str();
    return false;
  }
  Reader reader(origin);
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

#include "common/toml_reader.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <tuple>

namespace tarvelo::sim {
namespace {

// What a value of the dimension looks like, for messages.
const char *ExampleQuantity(Dimension dimension) {
  switch (dimension) {
    case Dimension::TIME: return "150 ms";
    case Dimension::FREQUENCY: return "49 Hz";
    case Dimension::VOLTAGE: return "690 V";
    case Dimension::CURRENT: return "2 kA";
    case Dimension::RESISTANCE: return "10 mohm";
    case Dimension::INDUCTANCE: return "85 uH";
    case Dimension::CAPACITANCE: return "1 mF";
    case Dimension::POWER: return "1725 kW";
    case Dimension::ANGLE: return "30 deg";
    case Dimension::PER_UNIT: return "0.85";
    case Dimension::NUMBER: return "1";
  }
  return "1";
}

}  // namespace

bool ParseTomlText(const std::string &text, const std::string &origin, toml::table *root,
                   std::string *error) {
  try {
    *root = toml::parse(text, origin);
  } catch (const toml::parse_error &e) {
    std::ostringstream out;
    out << origin << ":" << e.source().begin.line << ":" << e.source().begin.column << ": "
        << e.description();
    *error = out.str();
    return false;
  }
  return true;
}

void TomlReader::MarkOverride(const toml::node *node, const std::string &argument) {
  overrides[node] = argument;
}

bool TomlReader::Fail(const toml::node &node, const std::string &message) {
  if (const auto found = overrides.find(&node); found != overrides.end()) {
    return Record(0, 0, "--set " + found->second + ": " + message);
  }
  return FailAt(node.source(), message);
}

bool TomlReader::FailAt(const toml::source_region &where, const std::string &message) {
  // A key or table that only a --set argument made has no place in the file.
  if (where.begin.line == 0) return Record(0, 0, "--set: " + message);
  std::ostringstream out;
  out << origin << ":" << where.begin.line << ":" << where.begin.column << ": " << message;
  return Record(where.begin.line, where.begin.column, out.str());
}

void TomlReader::WarnAt(const toml::node &node, const std::string &message) {
  const auto &where = node.source().begin;
  std::ostringstream out;
  if (where.line == 0) {
    out << "--set: warning: " << message;
  } else {
    out << origin << ":" << where.line << ":" << where.column << ": warning: " << message;
  }
  warnings.push_back(out.str());
}

std::string TomlReader::Error() const {
  auto sorted = errors;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Entry &a, const Entry &b) {
    return std::tie(a.line, a.column) < std::tie(b.line, b.column);
  });
  std::string text;
  std::set<std::string> reported;
  for (const auto &e : sorted) {
    if (!reported.insert(e.message).second) continue;  // one report of each
    text += (text.empty() ? "" : "\n") + e.message;
  }
  return text;
}

bool TomlReader::OnlyKeys(const toml::table &table, const std::string &where,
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

bool TomlReader::Quantity(const toml::node &node, const std::string &key, Dimension dimension,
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
                          " (a number or a string such as \"" + ExampleQuantity(dimension) + "\")");
  }
  if (!std::isfinite(*value)) return Fail(node, key + ": not a finite number");
  return true;
}

bool TomlReader::Optional(const toml::table &table, std::string_view key, Dimension dimension,
                          double *value) {
  const toml::node *node = table.get(key);
  return node == nullptr || Quantity(*node, std::string(key), dimension, value);
}

bool TomlReader::NonNegative(const toml::table &table, std::string_view key, Dimension dimension,
                             double *value) {
  if (!Optional(table, key, dimension, value)) return false;
  // Only a value the table gives is judged: a default may be negative (left out).
  if (const toml::node *node = table.get(key); node != nullptr && *value < 0.0)
    return Fail(*node, std::string(key) + " must not be negative");
  return true;
}

bool TomlReader::Positive(const toml::table &table, std::string_view key, Dimension dimension,
                          double *value) {
  if (!Optional(table, key, dimension, value)) return false;
  if (const toml::node *node = table.get(key); node != nullptr && !(*value > 0.0)) {
    return Fail(*node, std::string(key) + " must be positive");
  }
  return true;
}

bool TomlReader::Boolean(const toml::table &table, std::string_view key, bool *value) {
  const toml::node *node = table.get(key);
  if (node == nullptr) return true;
  if (!node->is_boolean()) return Fail(*node, std::string(key) + ": expected true or false");
  *value = node->value<bool>().value();
  return true;
}

bool TomlReader::Text(const toml::table &table, std::string_view key, std::string *value) {
  const toml::node *node = table.get(key);
  if (node == nullptr) return true;
  if (!node->is_string()) return Fail(*node, std::string(key) + ": expected a string");
  *value = node->value<std::string>().value();
  return true;
}

const toml::table *TomlReader::Table(const toml::table &root, std::string_view key) {
  const toml::node *node = root.get(key);
  if (node == nullptr) return nullptr;
  if (!node->is_table()) {
    Fail(*node,
         std::string("'") + std::string(key) + "' must be a table: [" + std::string(key) + "]");
    return nullptr;
  }
  return node->as_table();
}

bool TomlReader::Record(std::uint32_t line, std::uint32_t column, std::string message) {
  errors.push_back({line, column, std::move(message)});
  return false;
}

}  // namespace tarvelo::sim

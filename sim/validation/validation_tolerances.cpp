#include "validation/validation_tolerances.h"

#include <toml++/toml.h>

#include <fstream>
#include <sstream>

#include "common/embedded_files.h"
#include "validation/quantity_series.h"

namespace tarvelo::sim {

namespace {

std::string Where(const std::string &origin, const toml::node &node) {
  return origin + ":" + std::to_string(node.source().begin.line);
}

// A non-negative number at `key` of `table`, if there.
bool ReadLimit(const toml::table &table, const char *key, const std::string &origin, double *value,
               std::string *error) {
  const toml::node *node = table.get(key);
  if (node == nullptr) return true;
  const std::optional<double> v = node->value<double>();
  if (!v || *v < 0.0) {
    *error = Where(origin, *node) + ": '" + key + "' must be a number of pu, not negative";
    return false;
  }
  *value = *v;
  return true;
}

bool ReadKind(const toml::table &root, const char *kind, const std::string &origin,
              std::array<ErrorTolerance, kQuantityCount> *limits, std::string *error) {
  const toml::table *table = root[kind].as_table();
  if (table == nullptr) {
    *error = origin + ": no [" + std::string(kind) + "] table of tolerances";
    return false;
  }
  for (const auto &[key, node] : *table) {
    bool known = false;
    for (std::size_t q = 0; q < kQuantities.size(); ++q) {
      if (key.str() != QuantityName(kQuantities[q])) continue;
      known = true;
      const toml::table *limit = node.as_table();
      if (limit == nullptr) {
        *error = Where(origin, node) + ": '" + std::string(key.str()) +
                 "' must be a table { me = ..., mae = ..., mxe = ... }";
        return false;
      }
      for (const auto &[measure, value] : *limit) {
        if (measure.str() != "me" && measure.str() != "mae" && measure.str() != "mxe") {
          *error = Where(origin, value) + ": unknown error measure '" + std::string(measure.str()) +
                   "' (me, mae, mxe)";
          return false;
        }
      }
      ErrorTolerance &t = (*limits)[q];
      if (!ReadLimit(*limit, "me", origin, &t.me, error) ||
          !ReadLimit(*limit, "mae", origin, &t.mae, error) ||
          !ReadLimit(*limit, "mxe", origin, &t.mxe, error))
        return false;
    }
    if (!known) {
      *error = Where(origin, node) + ": unknown quantity '" + std::string(key.str()) +
               "' (active_power, reactive_power, active_current, reactive_current, "
               "negative_active_current, negative_reactive_current)";
      return false;
    }
  }
  return true;
}

}  // namespace

const char *BuiltinTolerancesText() { return EmbeddedText(EmbeddedKind::TOLERANCES, "tolerances"); }

bool ParseTolerances(const std::string &text, const std::string &origin,
                     ValidationTolerances *tolerances, std::string *error) {
  toml::table root;
  try {
    root = toml::parse(text, origin);
  } catch (const toml::parse_error &e) {
    *error =
        origin + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
    return false;
  }
  ValidationTolerances out;
  out.origin = origin;
  const std::optional<std::string> source = root["source"].value<std::string>();
  if (!source || source->empty()) {
    *error = origin + ": no 'source' saying where the tolerances come from";
    return false;
  }
  out.source = *source;
  struct Setting {
    const char *key;
    double *value;
  };
  const Setting settings[] = {{"dip_threshold", &out.windows.dipThreshold},
                              {"swell_threshold", &out.windows.swellThreshold},
                              {"fault_transient", &out.windows.faultTransient},
                              {"post_fault_transient", &out.windows.postFaultTransient}};
  for (const Setting &s : settings) {
    const toml::node *node = root.get(s.key);
    if (node == nullptr) continue;
    const std::optional<double> v = node->value<double>();
    if (!v || *v <= 0.0) {
      *error = Where(origin, *node) + ": '" + s.key + "' must be a positive number";
      return false;
    }
    *s.value = *v;
  }
  if (out.windows.dipThreshold >= 1.0 || out.windows.swellThreshold <= 1.0) {
    *error = origin + ": dip_threshold must be below 1 pu and swell_threshold above";
    return false;
  }
  if (!ReadKind(root, "steady", origin, &out.steady, error) ||
      !ReadKind(root, "transient", origin, &out.transient, error))
    return false;
  *tolerances = out;
  return true;
}

bool ReadTolerancesFile(const std::string &path, ValidationTolerances *tolerances,
                        std::string *error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot open the tolerance file";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  return ParseTolerances(text.str(), path, tolerances, error);
}

}  // namespace tarvelo::sim

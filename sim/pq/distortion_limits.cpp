#include "distortion_limits.h"

#include <toml++/toml.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace tarvelo::sim {
namespace {

bool Numbers(const toml::node *node, std::vector<double> *out) {
  const toml::array *a = node != nullptr ? node->as_array() : nullptr;
  if (a == nullptr) return false;
  for (const toml::node &e : *a) {
    const auto v = e.value<double>();
    if (!v) return false;
    out->push_back(*v);
  }
  return true;
}

}  // namespace

bool ReadDistortionLimits(const std::string &text, const std::string &origin, DistortionLimits *l,
                          std::string *error) {
  toml::table root;
  try {
    root = toml::parse(text, origin);
  } catch (const toml::parse_error &e) {
    std::ostringstream s;
    s << origin << ":" << e.source().begin.line << ": " << e.description();
    *error = s.str();
    return false;
  }
  auto fail = [&](const std::string &what) {
    *error = origin + ": " + what;
    return false;
  };
  *l = DistortionLimits{};
  l->name = root["name"].value_or(std::string());
  l->title = root["title"].value_or(std::string());
  l->note = root["note"].value_or(std::string());
  l->base = root["base"].value_or(std::string());
  l->total_name = root["total_name"].value_or(std::string("total"));
  if (l->name.empty()) return fail("needs a name");
  std::vector<double> from, to;
  if (!Numbers(root.get("range_from"), &from) || !Numbers(root.get("range_to"), &to) || from.size() != to.size() ||
      from.empty()) {
    return fail("range_from and range_to: two arrays of harmonic orders of the same length");
  }
  for (std::size_t i = 0; i < from.size(); ++i) {
    l->range_from.push_back(static_cast<int>(from[i]));
    l->range_to.push_back(static_cast<int>(to[i]));
    if (from[i] > to[i] || (i > 0 && from[i] <= to[i - 1])) return fail("ranges must ascend without overlap");
  }
  const toml::array *rows = root["row"].as_array();
  if (rows == nullptr || rows->empty()) return fail("needs [[row]] tables");
  for (const toml::node &n : *rows) {
    const toml::table *t = n.as_table();
    if (t == nullptr) return fail("[[row]]: expected a table");
    DistortionRow row;
    row.isc_il_below = (*t)["isc_il_below"].value_or(std::numeric_limits<double>::infinity());
    row.total = (*t)["total"].value_or(-1.0);
    if (!Numbers(t->get("odd"), &row.odd) || row.odd.size() != from.size()) {
      return fail("[[row]]: odd needs one limit per range");
    }
    if (!l->rows.empty() && !(row.isc_il_below > l->rows.back().isc_il_below)) {
      return fail("[[row]]: isc_il_below must ascend");
    }
    l->rows.push_back(row);
  }
  if (const toml::table *even = root["even"].as_table()) {
    l->even_fraction_to_6 = (*even)["fraction_to_6"].value_or(1.0);
    l->even_fraction_above_6 = (*even)["fraction_above_6"].value_or(1.0);
    std::vector<double> orders, values;
    if (even->get("orders") != nullptr &&
        (!Numbers(even->get("orders"), &orders) || !Numbers(even->get("values"), &values) ||
         orders.size() != values.size())) {
      return fail("[even]: orders and values, two arrays of the same length");
    }
    for (std::size_t i = 0; i < orders.size(); ++i) l->even_values.push_back({static_cast<int>(orders[i]), values[i]});
  }
  if (const toml::table *v = root["voltage"].as_table()) {
    l->voltage_individual = (*v)["individual"].value_or(-1.0);
    l->voltage_total = (*v)["thd"].value_or(-1.0);
  }
  return true;
}

const DistortionRow &RowFor(const DistortionLimits &l, double isc_il) {
  for (const DistortionRow &r : l.rows) {
    if (isc_il < r.isc_il_below) return r;
  }
  return l.rows.back();
}

double HarmonicLimit(const DistortionLimits &l, const DistortionRow &row, int h) {
  double range_value = -1.0;
  for (std::size_t i = 0; i < l.range_from.size(); ++i) {
    if (h >= l.range_from[i] && h <= l.range_to[i]) range_value = row.odd[i];
  }
  if (h % 2 == 1) return range_value;
  for (const auto &[order, value] : l.even_values) {
    if (order == h) return value;
  }
  if (range_value < 0.0) return -1.0;
  return range_value * (h <= 6 ? l.even_fraction_to_6 : l.even_fraction_above_6);
}

}  // namespace tarvelo::sim

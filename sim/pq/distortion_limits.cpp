/*
 * Parses a harmonic-limits file into DistortionLimits and looks limits up from it.
 * ReadDistortionLimits fills every field and rejects ranges or rows that do not fit together.
 * RowFor and HarmonicLimit rely on what it guarantees: at least one row, strictly ascending
 * thresholds, and one odd value per range. On a parse or shape error it returns false with the
 * origin prefixed to the message, and the limits may then be partly filled.
 */
#include "distortion_limits.h"

#include <toml++/toml.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace tarvelo::sim {
namespace {

// Appends to out without clearing it. An absent node, a non-array or any element not convertible
// to double gives false, possibly after some values were already appended. An empty array gives
// true.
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
  l->totalName = root["total_name"].value_or(std::string("total"));
  if (l->name.empty()) return fail("needs a name");
  std::vector<double> from, to;
  // Both arrays must be present, non-empty and of equal length, since each row's odd array is
  // later checked against this length.
  if (!Numbers(root.get("range_from"), &from) || !Numbers(root.get("range_to"), &to) ||
      from.size() != to.size() || from.empty()) {
    return fail("range_from and range_to: two arrays of harmonic orders of the same length");
  }
  for (std::size_t i = 0; i < from.size(); ++i) {
    // Orders are truncated to int, so 2.9 becomes 2.
    l->rangeFrom.push_back(static_cast<int>(from[i]));
    l->rangeTo.push_back(static_cast<int>(to[i]));
    // Each range must be non-empty and start after the previous one ends. For example, 3-10
    // followed by 11-16 passes, but 3-10 followed by 10-16 fails.
    if (from[i] > to[i] || (i > 0 && from[i] <= to[i - 1]))
      return fail("ranges must ascend without overlap");
  }
  const toml::array *rows = root["row"].as_array();
  if (rows == nullptr || rows->empty()) return fail("needs [[row]] tables");
  for (const toml::node &n : *rows) {
    const toml::table *t = n.as_table();
    if (t == nullptr) return fail("[[row]]: expected a table");
    DistortionRow row;
    // A row without a threshold holds for any ratio. Because thresholds must strictly ascend, such
    // a row can only be the last one.
    row.iscIlBelow = (*t)["isc_il_below"].value_or(std::numeric_limits<double>::infinity());
    // A total of -1 means the row sets no total limit; the report only checks totals of zero or
    // more.
    row.total = (*t)["total"].value_or(-1.0);
    if (!Numbers(t->get("odd"), &row.odd) || row.odd.size() != from.size()) {
      return fail("[[row]]: odd needs one limit per range");
    }
    if (!l->rows.empty() && !(row.iscIlBelow > l->rows.back().iscIlBelow)) {
      return fail("[[row]]: isc_il_below must ascend");
    }
    l->rows.push_back(row);
  }
  if (const toml::table *even = root["even"].as_table()) {
    l->evenFractionTo6 = (*even)["fraction_to_6"].value_or(1.0);
    l->evenFractionAbove6 = (*even)["fraction_above_6"].value_or(1.0);
    std::vector<double> orders, values;
    // The orders array is optional, and values is ignored without it. When orders is present,
    // values must also be present and of the same length.
    if (even->get("orders") != nullptr &&
        (!Numbers(even->get("orders"), &orders) || !Numbers(even->get("values"), &values) ||
         orders.size() != values.size())) {
      return fail("[even]: orders and values, two arrays of the same length");
    }
    for (std::size_t i = 0; i < orders.size(); ++i)
      l->evenValues.push_back({static_cast<int>(orders[i]), values[i]});
  }
  if (const toml::table *v = root["voltage"].as_table()) {
    // A missing voltage table, or a missing key in it, leaves -1, which means no voltage limit.
    l->voltageIndividual = (*v)["individual"].value_or(-1.0);
    l->voltageTotal = (*v)["thd"].value_or(-1.0);
  }
  return true;
}

// Picks the first row whose threshold exceeds iscIl, using a strict comparison. With thresholds
// 20, 50 and infinity, a ratio of 35 and a ratio of exactly 20 both pick the second row. The rows
// must be non-empty.
const DistortionRow &RowFor(const DistortionLimits &l, double iscIl) {
  for (const DistortionRow &r : l.rows) {
    if (iscIl < r.iscIlBelow) return r;
  }
  // This is reached only when no threshold exceeds iscIl, for example when every threshold is
  // finite or when iscIl is NaN.
  return l.rows.back();
}

double HarmonicLimit(const DistortionLimits &l, const DistortionRow &row, int h) {
  double rangeValue = -1.0;
  for (std::size_t i = 0; i < l.rangeFrom.size(); ++i) {
    // The ranges never overlap, so at most one range matches. rangeValue stays -1 when h lies
    // outside every range.
    if (h >= l.rangeFrom[i] && h <= l.rangeTo[i]) rangeValue = row.odd[i];
  }
  // An odd order takes only its range's value, or -1 when no range covers it.
  if (h % 2 == 1) return rangeValue;
  for (const auto &[order, value] : l.evenValues) {
    if (order == h) return value;
  }
  if (rangeValue < 0.0) return -1.0;
  // An even order without its own value is scaled from its range. For example, h 4 in a range with
  // 4.0 % and fraction_to_6 0.25 gives 1.0 %.
  return rangeValue * (h <= 6 ? l.evenFractionTo6 : l.evenFractionAbove6);
}

}  // namespace tarvelo::sim

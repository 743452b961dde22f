#include "validation/recording_text.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tarvelo::sim {

std::string TrimText(const std::string &text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::vector<std::string> SplitFields(const std::string &line) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = line.find(',', from);
    fields.push_back(TrimText(line.substr(from, comma - from)));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return fields;
}

bool ParseNumber(const std::string &text, double *value) {
  if (text.empty()) return false;
  errno = 0;
  char *end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

void SplitUnitPrefix(const std::string &unit, std::string *base, double *factor) {
  static const std::array<const char *, 6> kBases{"V", "A", "W", "var", "VA", "Hz"};
  struct Prefix {
    const char *text;
    double factor;
  };
  static const std::array<Prefix, 5> kPrefixes{
      {{"", 1.0}, {"k", 1e3}, {"M", 1e6}, {"m", 1e-3}, {"u", 1e-6}}};
  for (const Prefix &p : kPrefixes) {
    const std::string prefix = p.text;
    if (unit.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = unit.substr(prefix.size());
    for (const char *b : kBases) {
      if (rest == b) {
        *base = rest;
        *factor = p.factor;
        return;
      }
    }
  }
  *base = unit;
  *factor = 1.0;
}

}  // namespace tarvelo::sim

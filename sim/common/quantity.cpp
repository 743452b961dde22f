/*
 * Parses quantities written as a number followed by an optional unit into SI values for a
 * requested dimension. ParseQuantity takes the number with strtod. It then matches the remaining
 * text against each pairing of a base unit with a prefix, and the matched dimension must equal the
 * one asked for. The combined factor then scales the number. UnitSymbol and DimensionName give the
 * words its error messages use for a dimension. A time with a prefix is rescaled by rewriting its
 * decimal exponent rather than by multiplying, so it is rounded only once.
 */
#include "common/quantity.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tarvelo::sim {
namespace {

struct BaseUnit {
  std::string_view symbol;
  Dimension dimension;
  double factor;  // SI value of one unit
  // When false, only the empty prefix matches, so for example "mdeg" or "k%" is an unknown unit.
  bool takesPrefix;
};

// Several symbols share a dimension: "ohm", "Ohm" and the omega all give RESISTANCE, and "W", "VA"
// and "var" all give POWER, each with factor 1.
constexpr BaseUnit kBaseUnits[] = {
    {"V", Dimension::VOLTAGE, 1.0, true},
    {"A", Dimension::CURRENT, 1.0, true},
    {"ohm", Dimension::RESISTANCE, 1.0, true},
    {"Ohm", Dimension::RESISTANCE, 1.0, true},
    {"\xCE\xA9", Dimension::RESISTANCE, 1.0, true},  // Greek capital omega, UTF-8
    {"H", Dimension::INDUCTANCE, 1.0, true},
    {"F", Dimension::CAPACITANCE, 1.0, true},
    {"s", Dimension::TIME, 1.0, true},
    {"Hz", Dimension::FREQUENCY, 1.0, true},
    {"W", Dimension::POWER, 1.0, true},
    {"VA", Dimension::POWER, 1.0, true},
    {"var", Dimension::POWER, 1.0, true},
    {"rad", Dimension::ANGLE, 1.0, false},
    {"deg", Dimension::ANGLE, 3.141592653589793 / 180.0, false},
    {"pu", Dimension::PER_UNIT, 1.0, false},
    {"%", Dimension::PER_UNIT, 0.01, false},
};

struct Prefix {
  std::string_view symbol;
  double factor;
  int exponent;  // factor = 10^exponent
};

// The empty entry lets every base unit match without a prefix; takesPrefix decides whether the
// other entries may apply.
constexpr Prefix kPrefixes[] = {
    {"", 1.0, 0},    {"n", 1e-9, -9}, {"u", 1e-6, -6}, {"\xC2\xB5", 1e-6, -6},
    {"m", 1e-3, -3}, {"k", 1e3, 3},   {"M", 1e6, 6},
};

// Only spaces and tabs are removed, so any other trailing whitespace stays in the unit and makes
// it unknown.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Finds the unit and its factor; the unit's own dimension is returned even
// when it is not the one asked for, so the message can say what was given.
bool LookUpUnit(std::string_view unit, double *factor, Dimension *dimension, int *exponent) {
  for (const auto &base : kBaseUnits) {
    for (const auto &prefix : kPrefixes) {
      if (!prefix.symbol.empty() && !base.takesPrefix) continue;
      // The unit must be exactly a prefix followed by a base symbol. For example "kV" splits into
      // "k" and "V" for factor 1e3 and exponent 3, and "mHz" splits into "m" and "Hz".
      if (unit.size() != prefix.symbol.size() + base.symbol.size()) continue;
      if (unit.substr(0, prefix.symbol.size()) != prefix.symbol) continue;
      if (unit.substr(prefix.symbol.size()) != base.symbol) continue;
      *factor = prefix.factor * base.factor;
      *dimension = base.dimension;
      *exponent = prefix.exponent;
      // The first match in table order wins.
      return true;
    }
  }
  return false;
}

}  // namespace

const char *UnitSymbol(Dimension dimension) {
  switch (dimension) {
    case Dimension::NUMBER: return "1";
    case Dimension::PER_UNIT: return "pu";
    case Dimension::VOLTAGE: return "V";
    case Dimension::CURRENT: return "A";
    case Dimension::RESISTANCE: return "ohm";
    case Dimension::INDUCTANCE: return "H";
    case Dimension::CAPACITANCE: return "F";
    case Dimension::TIME: return "s";
    case Dimension::FREQUENCY: return "Hz";
    case Dimension::POWER: return "W";
    case Dimension::ANGLE: return "rad";
  }
  // Reached only for a value that is none of the listed enumerators.
  return "?";
}

const char *DimensionName(Dimension dimension) {
  switch (dimension) {
    case Dimension::NUMBER: return "a plain number";
    case Dimension::PER_UNIT: return "a per-unit value";
    case Dimension::VOLTAGE: return "a voltage";
    case Dimension::CURRENT: return "a current";
    case Dimension::RESISTANCE: return "a resistance";
    case Dimension::INDUCTANCE: return "an inductance";
    case Dimension::CAPACITANCE: return "a capacitance";
    case Dimension::TIME: return "a time";
    case Dimension::FREQUENCY: return "a frequency";
    case Dimension::POWER: return "a power";
    case Dimension::ANGLE: return "an angle";
  }
  return "?";
}

bool ParseQuantity(const std::string &text, Dimension dimension, double *value,
                   std::string *error) {
  const std::string_view trimmed = Trim(text);
  const std::string numberText(trimmed);
  char *end = nullptr;
  // errno is cleared first, so an ERANGE left by an earlier call is not taken as this number's
  // overflow.
  errno = 0;
  const double number = std::strtod(numberText.c_str(), &end);
  // When strtod consumes nothing, the text has no leading number, as with "ms" alone.
  if (end == numberText.c_str()) {
    *error = "'" + numberText + "' does not start with a number";
    return false;
  }
  // ERANGE catches overflow such as "1e999", and isfinite also refuses "inf" and "nan", which
  // strtod accepts.
  if (errno == ERANGE || !std::isfinite(number)) {
    *error = "'" + numberText + "' is out of range";
    return false;
  }
  const std::string_view unit =
      Trim(std::string_view(numberText).substr(static_cast<std::size_t>(end - numberText.c_str())));
  // A bare number is taken as already being in the requested dimension's SI unit, and no dimension
  // check applies.
  if (unit.empty()) {
    *value = number;
    return true;
  }
  double factor = 1.0;
  int exponent = 0;
  Dimension given = Dimension::NUMBER;
  if (!LookUpUnit(unit, &factor, &given, &exponent)) {
    *error = "unknown unit '" + std::string(unit) + "' (expected " + DimensionName(dimension) +
             " in " + UnitSymbol(dimension) + ")";
    return false;
  }
  // A known unit of another dimension is refused with both dimensions named, for example "5 ms"
  // where a voltage is expected.
  if (given != dimension) {
    *error = "wrong unit '" + std::string(unit) + "': that is " + DimensionName(given) +
             ", expected " + DimensionName(dimension) + " in " + UnitSymbol(dimension);
    return false;
  }
  *value = number * factor;
  if (dimension == Dimension::TIME && exponent != 0) {
    // A time is compared with the controller's step instants, each the
    // decimal time rounded once: read "0.45 ms" as 0.45e-3 rounded once
    // too (0.45 x 1e-3 lands one unit in the last place above step 9).
    const std::string_view digits =
        std::string_view(numberText).substr(0, end - numberText.c_str());
    const std::size_t e = digits.find_first_of("eE");
    const long written = e == std::string_view::npos
                             ? 0
                             : std::strtol(std::string(digits.substr(e + 1)).c_str(), nullptr, 10);
    // For "0.45 ms", digits is "0.45" with no exponent, so written is 0 and the scaled text is
    // "0.45e-3", parsed once. For "1.5e2 us", written is 2 and the exponent is -6, giving
    // "1.5e-4".
    const std::string scaled =
        std::string(digits.substr(0, e)) + "e" + std::to_string(written + exponent);
    *value = std::strtod(scaled.c_str(), nullptr);
  }
  // "1e308 MW" reads as a number but is none once in SI units.
  if (!std::isfinite(*value)) {
    *error = "'" + numberText + "' is out of range in " + UnitSymbol(dimension);
    return false;
  }
  return true;
}

}  // namespace tarvelo::sim

// The tolerances a validation is judged against, from a TOML file
// (validation/tolerances.toml is built in): where they come from, the window
// settings and, per window kind (steady, transient) and quantity, the
// largest mean, mean absolute and maximum error in pu. A measure without a
// tolerance is shown but not judged.
#ifndef TARVELO_SIM_VALIDATION_VALIDATION_TOLERANCES_H
#define TARVELO_SIM_VALIDATION_VALIDATION_TOLERANCES_H

#include <array>
#include <string>

#include "validation/quantity_series.h"
#include "validation/validation_windows.h"

namespace tarvelo::sim {

struct ErrorTolerance {
  double me = -1.0;  // pu; negative: not judged
  double mae = -1.0;
  double mxe = -1.0;
};

struct ValidationTolerances {
  std::string origin;  // file, or "built-in"
  std::string source;  // where the values come from, as the file states
  WindowSettings windows;
  std::array<ErrorTolerance, kQuantityCount> steady;     // kQuantities order
  std::array<ErrorTolerance, kQuantityCount> transient;  // kQuantities order
};

// The built-in file's text.
const char *BuiltinTolerancesText();

// `origin` names the text in messages.
bool ParseTolerances(const std::string &text, const std::string &origin,
                     ValidationTolerances *tolerances, std::string *error);
bool ReadTolerancesFile(const std::string &path, ValidationTolerances *tolerances,
                        std::string *error);

}  // namespace tarvelo::sim

#endif

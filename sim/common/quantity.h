// Physical quantities written with a unit in scenario files ("85 uH",
// "150 ms"). A bare number is taken in the quantity's SI unit.
#ifndef TARVELO_SIM_COMMON_QUANTITY_H
#define TARVELO_SIM_COMMON_QUANTITY_H

#include <string>

namespace tarvelo::sim {

enum class Dimension {
  NUMBER,       // dimensionless ratio or count
  PER_UNIT,     // per unit of a base named by the context ("pu" or "%")
  VOLTAGE,      // V
  CURRENT,      // A
  RESISTANCE,   // ohm
  INDUCTANCE,   // H
  CAPACITANCE,  // F
  TIME,         // s
  FREQUENCY,    // Hz
  POWER,        // W (also VA, var)
  ANGLE,        // rad ("deg" accepted)
};

// SI unit symbol of a dimension, as shown in docs and error messages.
const char *UnitSymbol(Dimension dimension);
const char *DimensionName(Dimension dimension);

// Parses "<number> [<unit>]". On success stores the value in SI units and
// returns true; otherwise returns false and explains in *error.
bool ParseQuantity(const std::string &text, Dimension dimension, double *value, std::string *error);

}  // namespace tarvelo::sim

#endif

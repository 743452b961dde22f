// The 20 elements of the parameter vector that InitTarveloDLL reads, named
// once.
//
// The controller copies elements 0 to 7, 10 to 12 and 19 into its blocks when
// an instance is created and never reads the vector again; the other elements
// are not read. Every tool (hosts, the simulator's [controller] defaults, the
// model-interface adapters, the docs) takes names, units, defaults and ranges
// from this table instead of repeating them.
#ifndef TARVELO_PARAMETERS_H
#define TARVELO_PARAMETERS_H

#include <array>
#include <cfloat>

#include "tarvelo/tarvelo_dll.h"

namespace tarvelo {

struct ParameterInfo {
  int element;
  const char *name;  // a valid C identifier, unique in the table
  const char *unit;  // SI unit, "1" for a dimensionless gain
  const char *group;
  double defaultValue;
  double minimum;  // the range in which the value is meaningful
  double maximum;
  // False where the value only sets a starting point that the controller
  // overwrites once it runs (its effect ends with start-up); true where it
  // stays in force for the whole run.
  bool actsAfterStartup;
  bool read;  // false for elements the controller never reads
  const char *description;
};

// Unused elements accept any finite value; the controller never reads them.
inline constexpr double kAnyFiniteMinimum = -DBL_MAX;
inline constexpr double kAnyFiniteMaximum = DBL_MAX;

inline constexpr std::array<ParameterInfo, TARVELO_PARAMETER_COUNT> kParameters{{
    {0, "current_loop_d_kp", "1", "current control", 0.25, 0.0, 10.0, false, true,
     "proportional gain of the d-axis current loop until the first fast task, which sets it "
     "from the control mode"},
    {1, "current_loop_d_ki", "1", "current control", 0.01, 0.0, 1.0, false, true,
     "integral gain of the d-axis current loop: the value its start-up ramp begins from"},
    {2, "current_loop_q_kp", "1", "current control", 0.25, 0.0, 10.0, false, true,
     "proportional gain of the q-axis current loop until the first fast task (shown as "
     "output 11 until then)"},
    {3, "current_loop_q_ki", "1", "current control", 0.01, 0.0, 1.0, false, true,
     "integral gain of the q-axis current loop until the first fast task"},
    {4, "active_power_loop_kp", "1", "power control", 0.05, 0.0, 1.0, true, true,
     "proportional gain of the active power loop, A of current command per W of error"},
    {5, "active_power_loop_ki", "1", "power control", 0.05, 0.0, 1.0, true, true,
     "integral gain of the active power loop, per power-task run (1 ms)"},
    {6, "reactive_power_loop_kp", "1", "power control", 0.05, 0.0, 1.0, true, true,
     "proportional gain of the reactive power loop, A of current command per var of error"},
    {7, "reactive_power_loop_ki", "1", "power control", 0.05, 0.0, 1.0, true, true,
     "integral gain of the reactive power loop, per power-task run (1 ms)"},
    {8, "unused_8", "1", "unused", 0.0, kAnyFiniteMinimum, kAnyFiniteMaximum, false, false,
     "not read"},
    {9, "unused_9", "1", "unused", 0.0, kAnyFiniteMinimum, kAnyFiniteMaximum, false, false,
     "not read"},
    {10, "pll_kp", "1", "phase-locked loop", 0.03, 0.0, 1.0, true, true,
     "proportional gain of the phase-locked loop's controller, per fast-task run (300 us)"},
    {11, "pll_ki", "1", "phase-locked loop", 0.001, 0.0, 1.0, true, true,
     "integral gain of the phase-locked loop's controller, per fast-task run (300 us)"},
    {12, "lv_reactive_gain", "1", "ride-through", 2.5, 0.0, 10.0, true, true,
     "reactive current gain of the low-voltage ride-through law, per unit current per unit "
     "voltage below 0.85 pu"},
    {13, "unused_13", "1", "unused", 0.0, kAnyFiniteMinimum, kAnyFiniteMaximum, false, false,
     "not read"},
    {14, "unused_14", "1", "unused", 0.0, kAnyFiniteMinimum, kAnyFiniteMaximum, false, false,
     "not read"},
    {15, "unused_15", "1", "unused", 0.0, kAnyFiniteMinimum, kAnyFiniteMaximum, false, false,
     "not read"},
    {16, "unused_16", "1", "unused", 0.0, kAnyFiniteMinimum, kAnyFiniteMaximum, false, false,
     "not read"},
    {17, "unused_17", "1", "unused", 0.0, kAnyFiniteMinimum, kAnyFiniteMaximum, false, false,
     "not read"},
    {18, "unused_18", "1", "unused", 0.0, kAnyFiniteMinimum, kAnyFiniteMaximum, false, false,
     "not read"},
    // 1.1 held in single precision.
    {19, "hv_reference_level", "pu", "ride-through", 1.100000023841858, 1.0, 1.3, true, true,
     "voltage from which the high-voltage reactive current of the ride-through law is "
     "measured, per unit of 690 V"},
}};

// The parameter vector with every element at its default.
constexpr std::array<double, TARVELO_PARAMETER_COUNT> DefaultParameterVector() {
  std::array<double, TARVELO_PARAMETER_COUNT> values{};
  for (const ParameterInfo &parameter : kParameters)
    values[parameter.element] = parameter.defaultValue;
  return values;
}

inline constexpr std::array<double, TARVELO_PARAMETER_COUNT> kDefaultParameterVector =
    DefaultParameterVector();

// Index of the parameter with this name, or -1.
constexpr int FindParameter(const char *name) {
  for (const ParameterInfo &parameter : kParameters) {
    const char *a = parameter.name;
    const char *b = name;
    while (*a != '\0' && *a == *b) {
      ++a;
      ++b;
    }
    if (*a == *b) return parameter.element;
  }
  return -1;
}

}  // namespace tarvelo

#endif  // TARVELO_PARAMETERS_H

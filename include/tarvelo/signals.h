// The 22 inputs and 22 outputs of the controller, named once.
//
// Every tool (replay CSV headers, simulator records, plots, docs) reads these
// tables instead of repeating names and units. For an input, the physical
// quantity is element value x scale, in the unit given (a host feeds phase
// voltages divided by 2000, for example), and the controller's input scaling
// multiplies the element by controllerScale to get the value it computes
// with, in controllerUnit. The two differ where the host's unit is not the
// controller's: the power commands come in per unit and are computed with in
// kW and kvar. Outputs are given in the units the controller computes in;
// scale is 1.
#ifndef TARVELO_SIGNALS_H
#define TARVELO_SIGNALS_H

#include <array>
#include <string>

namespace tarvelo {

struct SignalInfo {
  int element;
  const char *name;  // snake_case, used as CSV column stem
  const char *unit;  // SI unit of the physical quantity ("1" if none)
  double scale;      // physical = element value x scale
  const char *description;
  // The controller computes with element value x controllerScale (for the
  // phase voltages: the difference of two elements, then x controllerScale,
  // one rounding each). 1 where it takes the element as it is or reads it as
  // a command rather than a quantity.
  double controllerScale = 1.0;
  const char *controllerUnit = nullptr;  // null: the same as unit
};

inline constexpr std::array<SignalInfo, 22> kInputSignals{{
    {0, "grid_voltage_a", "V", 2000.0, "grid phase voltage a", 2000.0, nullptr},
    {1, "grid_voltage_b", "V", 2000.0, "grid phase voltage b", 2000.0, nullptr},
    {2, "grid_voltage_c", "V", 2000.0, "grid phase voltage c", 2000.0, nullptr},
    {3, "unused_3", "1", 1.0, "not read"},
    {4, "unused_4", "1", 1.0, "not read"},
    {5, "unused_5", "1", 1.0, "not read"},
    {6, "converter_voltage_a", "V", 2000.0, "converter-side phase voltage a", 2000.0, nullptr},
    {7, "converter_voltage_b", "V", 2000.0, "converter-side phase voltage b", 2000.0, nullptr},
    {8, "converter_voltage_c", "V", 2000.0, "converter-side phase voltage c", 2000.0, nullptr},
    {9, "converter_current_a", "A", 50000.0, "converter phase current a, positive towards the grid",
     50000.0, nullptr},
    {10, "converter_current_b", "A", 50000.0, "converter phase current b", 50000.0, nullptr},
    {11, "converter_current_c", "A", 50000.0, "converter phase current c", 50000.0, nullptr},
    {12, "dc_link_voltage", "V", 2000.0, "DC-link voltage", 2000.0, nullptr},
    {13, "unused_13", "1", 1.0, "not read"},
    {14, "unused_14", "1", 1.0, "not read"},
    {15, "measured_active_power", "kW", 1.0,
     "active power at the point of connection, exported positive"},
    {16, "measured_reactive_power", "kvar", 1.0,
     "reactive power at the point of connection, delivered positive"},
    {17, "run_command", "1", 1.0, "non-zero (after truncation) starts the converter"},
    {18, "active_power_command", "pu", 1.0, "active power command, per unit of 1725 kW", 1725.0,
     "kW"},
    {19, "reactive_power_command", "pu", 1.0, "reactive power command, per unit of 1725 kvar",
     1725.0, "kvar"},
    {20, "unused_20", "1", 1.0, "not read"},
    {21, "mode_selector", "1", 1.0, "0 or 1: ride-through off, mode 1; 2: ride-through on, mode 0"},
}};

inline constexpr std::array<SignalInfo, 22> kOutputSignals{{
    {0, "modulation_ref_a", "pu", 1.0,
     "phase a modulation reference, per unit of half the DC link"},
    {1, "modulation_ref_b", "pu", 1.0, "phase b modulation reference"},
    {2, "modulation_ref_c", "pu", 1.0, "phase c modulation reference"},
    {3, "connect_command", "1", 1.0,
     "-1 while the controller commands the grid breaker closed, else 0"},
    {4, "hv_flag", "1", 1.0, "high grid voltage present"},
    {5, "ride_through_mode", "1", 1.0, "ride-through current references in force"},
    {6, "ride_through_active", "1", 1.0, "ride-through active"},
    {7, "fault_word", "1", 1.0, "masked protection fault word 0"},
    {8, "voltage_pu", "pu", 1.0, "positive-sequence grid voltage, per unit of 690 V"},
    {9, "reactive_current_ref", "A", 1.0, "q-axis current reference (base 2500 A)"},
    {10, "any_fault", "1", 1.0, "any protection fault present"},
    {11, "current_loop_q_kp", "1", 1.0, "proportional gain of the q-axis current loop"},
    {12, "current_loop_d_ref", "A", 1.0, "d-axis current reference"},
    {13, "current_loop_d_feedback", "A", 1.0, "d-axis converter current"},
    {14, "active_power_ref", "W", 1.0, "ramped active power reference"},
    {15, "active_power_feedback", "W", 1.0, "measured active power seen by the power loop"},
    {16, "neg_seq_current_ref", "A", 1.0, "negative-sequence current reference magnitude"},
    {17, "fault_reactive_ref", "A", 1.0, "reactive current reference of the fault law"},
    {18, "unused_18", "1", 1.0, "always 0"},
    {19, "reactive_current_ref_copy", "A", 1.0, "same value as element 9"},
    {20, "current_loop_q_ref", "A", 1.0, "q-axis current loop reference"},
    {21, "current_loop_q_feedback", "A", 1.0, "q-axis converter current"},
}};

// CSV column header of a signal: "name [unit]".
inline std::string ColumnHeader(const SignalInfo &signal) {
  return std::string(signal.name) + " [" + signal.unit + "]";
}

}  // namespace tarvelo

#endif  // TARVELO_SIGNALS_H

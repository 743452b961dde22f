// The bits of the protection fault word the controller outputs (OutputVector
// element 7), and the protection stages that set them, named once:
// summaries, records, plots and docs decode the word with these tables.
#ifndef TARVELO_FAULT_BITS_H
#define TARVELO_FAULT_BITS_H

#include <array>
#include <string>

namespace tarvelo {

struct FaultBitInfo {
  int value;                // bit value in the fault word
  const char *name;         // as the controller names it
  const char *column;       // snake_case, for record columns
  const char *description;  // the protection stages behind it
};

inline constexpr std::array<FaultBitInfo, 4> kFaultBits{{
    {8, "OVER_VOLTAGE_FAULT", "fault_over_voltage",
     "over-voltage stage 1 (1.2 pu for 11 s) or stage 2 (1.25 pu for 1 s)"},
    {16, "UNDER_VOLTAGE_FAULT", "fault_under_voltage",
     "under-voltage stage 1 (0.9 pu for 3 s), 2 (0.7 pu for 3 s) or 3 (0.5 pu for 3 s)"},
    {32, "OVER_FREQUENCY_FAULT", "fault_over_frequency",
     "over-frequency stage 1 (50.5 Hz for 100 ms, while exporting) or stage 2 (51.0 Hz for 150 "
     "ms)"},
    {64, "UNDER_FREQUENCY_FAULT", "fault_under_frequency",
     "under-frequency stage 1 (48.5 Hz for 100 ms, while importing) or stage 2 (48.0 Hz for 150 "
     "ms)"},
}};

// One debounced threshold detector of the protection. It trips once its
// condition has held for `trip_ticks` consecutive slow-task calls (10 ms
// apart) and raises its bit only while the controller is in control mode 0.
// Voltage stages never release (their release band is 5 pu wide); frequency
// stages release after 1000 calls (10 s) beyond the threshold by
// `release_margin`.
struct ProtectionStage {
  const char *name;
  const char *quantity;  // "voltage_pu" (OutputVector 8) or "frequency" (the loop's, Hz)
  bool over;             // trips at or above the threshold; else at or below
  double threshold;      // pu or Hz, as the controller holds it
  int tripTicks;         // slow-task calls
  double releaseMargin;  // pu or Hz
  int faultBit;
  const char *condition;  // when the bit counts, beyond control mode 0
};

inline constexpr double kSlowTickSeconds = 0.01;
inline constexpr int kReleaseTicks = 1000;

inline constexpr std::array<ProtectionStage, 9> kProtectionStages{{
    {"over-voltage stage 2", "voltage_pu", true, 1.25, 100, 5.0, 8, "always"},
    {"over-voltage stage 1", "voltage_pu", true, 1.2000000476837158, 1100, 5.0, 8, "always"},
    {"under-voltage stage 1", "voltage_pu", false, 0.8999999761581421, 300, 5.0, 16, "always"},
    {"under-voltage stage 2", "voltage_pu", false, 0.699999988079071, 300, 5.0, 16, "always"},
    {"under-voltage stage 3", "voltage_pu", false, 0.5, 300, 5.0, 16, "always"},
    {"over-frequency stage 2", "frequency", true, 51.0, 15, 0.1, 32, "always"},
    {"over-frequency stage 1", "frequency", true, 50.5, 10, 0.1, 32,
     "while the active power command is positive (exporting); held normal while the d-axis current "
     "reference is negative"},
    {"under-frequency stage 1", "frequency", false, 48.5, 10, 0.1, 64,
     "while the active power command is negative (importing); held normal while the d-axis current "
     "reference is positive"},
    {"under-frequency stage 2", "frequency", false, 48.0, 15, 0.1, 64, "always"},
}};

// "OVER_FREQUENCY_FAULT|UNDER_VOLTAGE_FAULT", "none" for 0; bits outside the
// table are named by value ("bit 1024").
inline std::string FaultWordNames(int word) {
  if (word == 0) return "none";
  std::string names;
  unsigned rest = static_cast<unsigned>(word);
  for (const auto &bit : kFaultBits) {
    if ((rest & static_cast<unsigned>(bit.value)) == 0) continue;
    if (!names.empty()) names += '|';
    names += bit.name;
    rest &= ~static_cast<unsigned>(bit.value);
  }
  for (int k = 0; k < 32; ++k) {
    if (((rest >> k) & 1u) == 0) continue;
    if (!names.empty()) names += '|';
    names += "bit ";
    names += std::to_string(1u << k);
  }
  return names;
}

}  // namespace tarvelo

#endif  // TARVELO_FAULT_BITS_H

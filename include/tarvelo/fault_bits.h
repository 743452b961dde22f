// The bits of the protection fault word the controller outputs (OutputVector
// element 7), named once: summaries, records, plots and docs decode the word
// with this table.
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
     "over-frequency stage 1 (50.5 Hz for 100 ms, while exporting) or stage 2 (51.0 Hz for 150 ms)"},
    {64, "UNDER_FREQUENCY_FAULT", "fault_under_frequency",
     "under-frequency stage 1 (48.5 Hz for 100 ms, while importing) or stage 2 (48.0 Hz for 150 ms)"},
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

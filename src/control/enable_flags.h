// Which closed-loop control runs: voltage control while synchronising,
// grid current control while connected, neither otherwise or on a fault.
#ifndef TARVELO_CONTROL_ENABLE_FLAGS_H
#define TARVELO_CONTROL_ENABLE_FLAGS_H

#include <cstdint>

namespace tarvelo {

struct SequencerBlock;
struct CurrentControlBlock;
struct ProcessWideValues;

struct EnableFlags {
  uint32_t bits;
};

// Bits of EnableFlags::bits.
enum EnableBit : uint32_t {
  VOLTAGE_CONTROL_ENABLE = 2,
  CURRENT_CONTROL_ENABLE = 4,
};
inline constexpr int32_t STARTUP_WINDOW_CALLS = 30;

void LatchControlMode(const SequencerBlock &sequencer, CurrentControlBlock &currentControl);
// Also advances the start-up window of the process-wide values.
void UpdateControlEnables(EnableFlags &flags, SequencerBlock &sequencer,
                          CurrentControlBlock &currentControl, ProcessWideValues &shared);

}  // namespace tarvelo

#endif

// Which closed-loop control runs: voltage control while synchronising,
// grid current control while connected, neither otherwise or on a fault.
#ifndef TARVELO_CONTROL_ENABLE_FLAGS_H
#define TARVELO_CONTROL_ENABLE_FLAGS_H

#include <cstdint>

namespace tarvelo {

struct SequencerBlock;
struct CurrentControlBlock;

struct EnableFlags {
  uint32_t bits;
};

inline constexpr uint32_t VOLTAGE_CONTROL_ENABLE = 2;
inline constexpr uint32_t CURRENT_CONTROL_ENABLE = 4;
inline constexpr int32_t STARTUP_WINDOW_CALLS = 30;

// Process-wide: one start-up window for every instance of the process.
extern int32_t startupCallCount;
extern int32_t startupWindowActive;

void LatchControlMode(const SequencerBlock &sequencer, CurrentControlBlock &currentControl);
void UpdateControlEnables(EnableFlags &flags, SequencerBlock &sequencer,
                          CurrentControlBlock &currentControl);

}  // namespace tarvelo

#endif

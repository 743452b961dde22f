#include "control/enable_flags.h"

#include "control/current_control_block.h"
#include "sequence/sequencer.h"
#include "shared/process_wide_values.h"

namespace tarvelo {

void LatchControlMode(const SequencerBlock &sequencer, CurrentControlBlock &currentControl) {
  // During start-up, synchronisation and connection (states 4 to 7) a new
  // mode command waits.
  switch (sequencer.state) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 8:
    case 9: currentControl.controlMode = sequencer.modeCommand; break;
    default: break;
  }
}

void UpdateControlEnables(EnableFlags &flags, SequencerBlock &sequencer,
                          CurrentControlBlock &currentControl, ProcessWideValues &shared) {
  LatchControlMode(sequencer, currentControl);
  if ((sequencer.controlBits & STARTUP_WINDOW) != 0) {
    sequencer.statusBits &= static_cast<uint8_t>(~STARTUP_DONE);
  } else {
    sequencer.statusBits |= STARTUP_DONE;
  }
  const bool noFault = sequencer.faultFlag == 0;
  const bool startupDone = (sequencer.statusBits & STARTUP_DONE) != 0;
  uint32_t bits = 0;
  if (noFault && startupDone && sequencer.state == STATE_RUNNING) {
    bits |= CURRENT_CONTROL_ENABLE;
  }
  if (noFault && (sequencer.state == STATE_SYNCHRONISING || sequencer.state == STATE_CONNECTING)) {
    bits |= VOLTAGE_CONTROL_ENABLE;
  }
  flags.bits = bits;
  // One window per process: the first 29 calls in any instance see it.
  shared.startupCallCount += 1;
  if (shared.startupCallCount < STARTUP_WINDOW_CALLS) {
    shared.startupWindowActive = 1;
  } else {
    shared.startupCallCount = STARTUP_WINDOW_CALLS;
    shared.startupWindowActive = 0;
  }
}

}  // namespace tarvelo

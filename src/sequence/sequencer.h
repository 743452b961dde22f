// Main operating state machine and the shared record of command and status
// bits.
#ifndef TARVELO_SEQUENCE_SEQUENCER_H
#define TARVELO_SEQUENCE_SEQUENCER_H

#include <cstdint>

namespace tarvelo {

struct AuxSequenceBlock;

struct SequencerBlock {
  int32_t state;            // 0..9
  int32_t nextState;        // takes effect at the next slow tick
  int32_t stateTicks;       // slow ticks in the state, stops at 65535
  int32_t startDelayTicks;  // dwell of state 3
  uint8_t commandBits;      // RUN_COMMAND, RIDE_THROUGH_ENABLE
  uint8_t statusBits;       // STARTUP_DONE
  uint8_t controlBits;      // STARTUP_WINDOW
  int32_t faultFlag;        // 1 while a masked protection fault is present
  int32_t modeCommand;      // 0 or 1, from the host's mode selector
};

// Bits of commandBits.
enum CommandBit : uint8_t {
  RUN_COMMAND = 2,
  RIDE_THROUGH_ENABLE = 32,
};
// Bit of statusBits.
enum StatusBit : uint8_t {
  STARTUP_DONE = 32,
};
// Bit of controlBits.
enum ControlBit : uint8_t {
  STARTUP_WINDOW = 8,
};

inline constexpr int32_t START_WAIT_TICKS = 100;
inline constexpr int32_t TICK_COUNT_LIMIT = 65535;

enum MainState : int32_t {
  STATE_WAIT = 0,
  STATE_PASSAGE_1 = 1,
  STATE_READY = 2,
  STATE_START_DELAY = 3,
  STATE_PASSAGE_4 = 4,
  STATE_PASSAGE_5 = 5,
  STATE_SYNCHRONISING = 6,
  STATE_CONNECTING = 7,
  STATE_RUNNING = 8,
  STATE_FAULT = 9,
};

void InitSequencerBlock(SequencerBlock &block);
void UpdateMainSequence(SequencerBlock &sequencer, const AuxSequenceBlock &aux);

}  // namespace tarvelo

#endif

// Auxiliary sequence: synchronism confirmation and the grid connect command.
#ifndef TARVELO_SEQUENCE_AUX_SEQUENCE_H
#define TARVELO_SEQUENCE_AUX_SEQUENCE_H

#include <cstdint>

namespace tarvelo {

struct SequencerBlock;
struct CurrentControlBlock;

struct AuxSequenceBlock {
  int32_t stateTicks;
  int32_t state;  // AUX_IDLE .. AUX_OPENING
  int32_t nextState;
  int32_t syncCondition;  // 1 when the voltages agree on this tick
  int32_t syncConfirmed;  // read by the main state machine
  uint32_t syncCount;     // stops at 4294967295
  uint32_t statusWord;    // CONNECT_COMMAND
};

enum AuxState : int32_t {
  AUX_IDLE = 0,
  AUX_CLOSING = 1,
  AUX_CONNECTED = 2,
  AUX_OPENING = 3,
};
// Bit of statusWord.
enum AuxStatusBit : uint32_t {
  CONNECT_COMMAND = 1,
};
inline constexpr int32_t CLOSE_TICKS = 50;
inline constexpr double SYNC_TOLERANCE = 50.0;  // V, on the filtered d and q
inline constexpr uint32_t SYNC_CONFIRM_TICKS = 100;

void InitAuxSequenceBlock(AuxSequenceBlock &block);
void UpdateAuxSequence(AuxSequenceBlock &aux, const SequencerBlock &sequencer);
void UpdateConnectCommand(AuxSequenceBlock &aux);
void CheckSynchronism(AuxSequenceBlock &aux, const CurrentControlBlock &currentControl,
                      const SequencerBlock &sequencer);

}  // namespace tarvelo

#endif

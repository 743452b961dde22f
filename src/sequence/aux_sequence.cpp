#include "sequence/aux_sequence.h"

#include <cmath>

#include "control/current_control_block.h"
#include "numeric/conversions.h"
#include "sequence/sequencer.h"

namespace tarvelo {

void InitAuxSequenceBlock(AuxSequenceBlock &block) {
  block = AuxSequenceBlock{};
  block.state = AUX_IDLE;
  block.nextState = AUX_IDLE;
}

void UpdateAuxSequence(AuxSequenceBlock &aux, const SequencerBlock &sequencer) {
  const int32_t main = sequencer.state;
  // Counted before the state change: the closing state lasts 51 ticks. After
  // 2^31 ticks (eight months in one state) the count wraps as the hardware's
  // 32-bit addition does; only the closing state reads it.
  aux.stateTicks = WrappingIncrement(aux.stateTicks);
  if (aux.nextState != aux.state) {
    aux.state = aux.nextState;
    aux.stateTicks = 0;
  }
  switch (aux.state) {
    case AUX_IDLE:
      if (main == STATE_CONNECTING) aux.nextState = AUX_CLOSING;
      break;
    case AUX_CLOSING:
      if (main != STATE_CONNECTING) {
        aux.nextState = AUX_OPENING;
      } else if (aux.stateTicks >= CLOSE_TICKS) {
        aux.nextState = AUX_CONNECTED;
      }
      break;
    case AUX_CONNECTED:
      if (main != STATE_CONNECTING && main != STATE_RUNNING) aux.nextState = AUX_OPENING;
      break;
    default:  // opening, or any other value
      aux.nextState = AUX_IDLE;
      break;
  }
}

void UpdateConnectCommand(AuxSequenceBlock &aux) {
  if (aux.state == AUX_CLOSING || aux.state == AUX_CONNECTED) {
    aux.statusWord |= CONNECT_COMMAND;
  } else {
    aux.statusWord &= ~CONNECT_COMMAND;
  }
}

void CheckSynchronism(AuxSequenceBlock &aux, const CurrentControlBlock &cc,
                      const SequencerBlock &sequencer) {
  // Strict comparisons: a difference that is not a number fails them.
  const bool agree =
      std::fabs(cc.gridVoltageDFiltered - cc.converterVoltageDFiltered) < SYNC_TOLERANCE &&
      std::fabs(cc.gridVoltageQFiltered - cc.converterVoltageQFiltered) < SYNC_TOLERANCE &&
      sequencer.state == STATE_SYNCHRONISING;
  aux.syncCondition = agree ? 1 : 0;
  if (aux.syncConfirmed == 0 || aux.syncConfirmed == 1) {
    // Count the ticks that ask for a change of the confirmation.
    const int32_t changeOn = (aux.syncConfirmed == 0) ? 1 : 0;
    if (aux.syncCondition == changeOn) {
      if (aux.syncCount != UINT32_MAX) aux.syncCount += 1;
      if (aux.syncCount >= SYNC_CONFIRM_TICKS) {
        aux.syncConfirmed = changeOn;
        aux.syncCount = 0;
      }
    } else {
      aux.syncCount = 0;
    }
  } else {
    aux.syncConfirmed = 0;
    aux.syncCount = 0;
  }
}

}  // namespace tarvelo

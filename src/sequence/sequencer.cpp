/*
 * Steps the main operating state machine once per slow tick. A pending nextState is applied first
 * and restarts stateTicks; then the current state's rule may choose the next state. A fault flag
 * overrides that choice in every state except the first two. The synchronising and connecting
 * states wait on the auxiliary block.
 */
#include "sequence/sequencer.h"

#include "sequence/aux_sequence.h"

namespace tarvelo {

void InitSequencerBlock(SequencerBlock &block) {
  block = SequencerBlock{};
  block.startDelayTicks = 50;
}

void UpdateMainSequence(SequencerBlock &s, const AuxSequenceBlock &aux) {
  if (s.nextState != s.state) {
    s.state = s.nextState;
    s.stateTicks = 0;
  }
  // A decision only sets nextState: it takes effect at the next tick.
  switch (s.state) {
    case STATE_WAIT:
      if (s.stateTicks >= START_WAIT_TICKS) s.nextState = STATE_PASSAGE_1;
      break;
    case STATE_PASSAGE_1: s.nextState = STATE_READY; break;
    case STATE_READY:
      if ((s.commandBits & RUN_COMMAND) != 0) s.nextState = STATE_START_DELAY;
      break;
    case STATE_START_DELAY:
      if (s.stateTicks >= s.startDelayTicks) s.nextState = STATE_PASSAGE_4;
      break;
    case STATE_PASSAGE_4: s.nextState = STATE_PASSAGE_5; break;
    case STATE_PASSAGE_5: s.nextState = STATE_SYNCHRONISING; break;
    case STATE_SYNCHRONISING:
      if (aux.syncConfirmed == 1) s.nextState = STATE_CONNECTING;
      break;
    case STATE_CONNECTING:
      if (aux.state == AUX_CONNECTED) s.nextState = STATE_RUNNING;
      break;
    case STATE_FAULT:
      if (s.faultFlag == 0) {
        s.nextState = STATE_READY;
      } else {
        // While the fault persists, the count restarts each tick, so it reads 1 after this tick.
        s.stateTicks = 0;
      }
      break;
    default: break;
  }
  if (s.state != STATE_WAIT && s.state != STATE_PASSAGE_1 && s.faultFlag == 1) {
    s.nextState = STATE_FAULT;
  }
  if (s.stateTicks < TICK_COUNT_LIMIT) {
    s.stateTicks += 1;
  }
}

}  // namespace tarvelo

// Counters of the operating sequence pushed to their limits by setting the
// block fields directly: what a converter left in one state for months
// would reach.
#include <gtest/gtest.h>

#include <cstdint>

#include "control/current_control_block.h"
#include "sequence/aux_sequence.h"
#include "sequence/sequencer.h"

namespace tarvelo {
namespace {

TEST(SequenceLimits, MainStateTicksStopAt65535) {
  struct Case {
    int32_t state;
    int32_t ticksBefore;
    int32_t ticksAfter;
  };
  const Case cases[] = {
      {STATE_RUNNING, 65534, 65535},
      {STATE_RUNNING, 65535, 65535},
      {STATE_READY, 65535, 65535},  // no run command: state 2 for ever
      {STATE_SYNCHRONISING, 65535, 65535},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << ", ticks " << c.ticksBefore);
    SequencerBlock s;
    InitSequencerBlock(s);
    s.state = c.state;
    s.nextState = c.state;
    s.stateTicks = c.ticksBefore;
    AuxSequenceBlock aux;
    InitAuxSequenceBlock(aux);
    for (int tick = 0; tick < 3; ++tick) {
      UpdateMainSequence(s, aux);
      if (tick == 0) {
        EXPECT_EQ(s.stateTicks, c.ticksAfter);
      }
    }
    EXPECT_EQ(s.stateTicks, 65535);
    EXPECT_EQ(s.state, c.state);
    EXPECT_EQ(s.nextState, c.state);
  }
}

// The auxiliary count has no limit of its own: after 2^31 ticks in one state
// it wraps as a 32-bit addition does (never a signed overflow). Only the
// closing state reads it, and a wrapped count keeps that state closing.
TEST(SequenceLimits, AuxiliaryStateTicksWrapWithoutLeavingTheState) {
  struct Case {
    int32_t auxState;
    int32_t mainState;
    int32_t expectedNext;
  };
  const Case cases[] = {
      {AUX_CONNECTED, STATE_RUNNING, AUX_CONNECTED},
      {AUX_CLOSING, STATE_CONNECTING, AUX_CLOSING},
      {AUX_IDLE, STATE_READY, AUX_IDLE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "aux state " << c.auxState);
    AuxSequenceBlock aux;
    InitAuxSequenceBlock(aux);
    aux.state = c.auxState;
    aux.nextState = c.auxState;
    aux.stateTicks = INT32_MAX;
    SequencerBlock s;
    InitSequencerBlock(s);
    s.state = c.mainState;
    UpdateAuxSequence(aux, s);
    EXPECT_EQ(aux.stateTicks, INT32_MIN);
    EXPECT_EQ(aux.state, c.auxState);
    EXPECT_EQ(aux.nextState, c.expectedNext);
    UpdateAuxSequence(aux, s);
    EXPECT_EQ(aux.stateTicks, INT32_MIN + 1);
  }
}

// A count that wrapped to 0 instead of stopping would read as "not yet":
// the saturated count is 100 or more and confirms the change at once.
TEST(SequenceLimits, SynchronismCountStopsAtItsMaximum) {
  struct Case {
    int32_t confirmedBefore;
    bool voltagesAgree;
    int32_t confirmedAfter;
  };
  const Case cases[] = {
      {0, true, 1},   // counting towards confirmation
      {1, false, 0},  // counting towards its loss
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "confirmed " << c.confirmedBefore);
    AuxSequenceBlock aux;
    InitAuxSequenceBlock(aux);
    aux.syncConfirmed = c.confirmedBefore;
    aux.syncCount = UINT32_MAX;
    CurrentControlBlock cc;
    InitCurrentControlBlock(cc);
    cc.converterVoltageDFiltered = c.voltagesAgree ? 0.0 : 1000.0;
    SequencerBlock s;
    InitSequencerBlock(s);
    s.state = STATE_SYNCHRONISING;
    CheckSynchronism(aux, cc, s);
    EXPECT_EQ(aux.syncConfirmed, c.confirmedAfter);
    EXPECT_EQ(aux.syncCount, 0u);
  }
}

}  // namespace
}  // namespace tarvelo

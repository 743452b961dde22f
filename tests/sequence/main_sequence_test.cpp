// The main operating state machine, tick by tick, coupled to the auxiliary
// sequence as the slow task calls them.
#include <gtest/gtest.h>

#include <vector>

#include "sequence/slow_tick_rig.h"
#include "support/start_up_timeline.h"

namespace tarvelo {
namespace {

using testing::ExpectedStartState;
using testing::SlowTickRig;

TEST(MainSequence, StartFromCreationReachesStateEightOnTick312) {
  SlowTickRig rig;
  rig.SetRunCommand(true);
  for (int tick = 1; tick <= 400; ++tick) {
    rig.Tick();
    ASSERT_EQ(rig.sequencer.state, ExpectedStartState(tick)) << "tick " << tick;
  }
}

TEST(MainSequence, AuxiliaryTicksFollowStateSix) {
  // T = 157 is the first tick of state 6.
  SlowTickRig rig;
  rig.SetRunCommand(true);
  struct Expected {
    int tick;
    int syncConfirmed;
    int auxState;
    bool connect;
    int mainState;
  };
  const std::vector<Expected> rows = {
      {157 + 98, 0, AUX_IDLE, false, 6},      {157 + 99, 1, AUX_IDLE, false, 6},
      {157 + 100, 1, AUX_IDLE, false, 6},     {157 + 101, 1, AUX_IDLE, false, 7},
      {157 + 102, 1, AUX_CLOSING, true, 7},   {157 + 152, 1, AUX_CLOSING, true, 7},
      {157 + 153, 1, AUX_CONNECTED, true, 7}, {157 + 154, 1, AUX_CONNECTED, true, 7},
      {157 + 155, 1, AUX_CONNECTED, true, 8},
  };
  for (const Expected &row : rows) {
    rig.TickUntil(row.tick);
    EXPECT_EQ(rig.aux.state, row.auxState) << "tick " << row.tick;
    EXPECT_EQ(rig.ConnectCommand(), row.connect) << "tick " << row.tick;
    EXPECT_EQ(rig.sequencer.state, row.mainState) << "tick " << row.tick;
    EXPECT_EQ(rig.aux.syncConfirmed, row.syncConfirmed) << "tick " << row.tick;
  }
  // The condition includes main state 6, so the confirmation falls 100
  // ticks after the main machine has left it: 258 + 99.
  rig.TickUntil(356);
  EXPECT_EQ(rig.aux.syncConfirmed, 1);
  rig.TickUntil(357);
  EXPECT_EQ(rig.aux.syncConfirmed, 0);
}

TEST(MainSequence, ConnectCommandHeldThroughClosingTicksOnly) {
  SlowTickRig rig;
  rig.SetRunCommand(true);
  int firstConnect = 0;
  int connectedTick = 0;
  for (int tick = 1; tick <= 320; ++tick) {
    rig.Tick();
    if (rig.ConnectCommand() && firstConnect == 0) firstConnect = tick;
    if (rig.aux.state == AUX_CONNECTED && connectedTick == 0) connectedTick = tick;
    if (rig.sequencer.state < 7) {
      ASSERT_FALSE(rig.ConnectCommand()) << "tick " << tick;
    }
  }
  EXPECT_EQ(firstConnect, 259);
  // The closing state lasts 51 ticks: entered with count 0, then fifty more.
  EXPECT_EQ(connectedTick, 310);
}

TEST(MainSequence, WithoutRunCommandStaysReady) {
  SlowTickRig rig;
  rig.TickUntil(103);
  EXPECT_EQ(rig.sequencer.state, 2);
  for (int tick = 104; tick <= 2000; ++tick) {
    rig.Tick();
    ASSERT_EQ(rig.sequencer.state, 2) << "tick " << tick;
  }
}

TEST(MainSequence, RunCommandOnTheReadyTickAloneIsEnough) {
  SlowTickRig rig;
  rig.TickUntil(102);
  rig.SetRunCommand(true);
  rig.Tick();  // tick 103, the one tick of state 2 that decides
  EXPECT_EQ(rig.sequencer.state, 2);
  rig.SetRunCommand(false);
  for (int tick = 104; tick <= 400; ++tick) {
    rig.Tick();
    ASSERT_EQ(rig.sequencer.state, ExpectedStartState(tick)) << "tick " << tick;
  }
}

TEST(MainSequence, ClearingRunCommandLaterDoesNotStopTheMachine) {
  SlowTickRig rig;
  rig.SetRunCommand(true);
  rig.TickUntil(200);
  rig.SetRunCommand(false);
  rig.TickUntil(400);
  EXPECT_EQ(rig.sequencer.state, 8);
}

TEST(MainSequence, FaultInStatesZeroAndOneIsIgnored) {
  SlowTickRig rig;
  rig.SetRunCommand(true);
  rig.sequencer.faultFlag = 1;
  for (int tick = 1; tick <= 103; ++tick) {
    rig.Tick();
    ASSERT_EQ(rig.sequencer.state, ExpectedStartState(tick)) << "tick " << tick;
  }
  rig.Tick();
  EXPECT_EQ(rig.sequencer.state, 9);
  // Held in state 9: the tick count restarts on every faulted tick.
  rig.TickUntil(150);
  EXPECT_EQ(rig.sequencer.state, 9);
  EXPECT_EQ(rig.sequencer.stateTicks, 1);
  // Cleared: 2 on the next tick, then at once 3 with the run command set.
  rig.sequencer.faultFlag = 0;
  rig.Tick();
  EXPECT_EQ(rig.sequencer.state, 9);
  rig.Tick();
  EXPECT_EQ(rig.sequencer.state, 2);
  rig.Tick();
  EXPECT_EQ(rig.sequencer.state, 3);
}

TEST(MainSequence, OneTickFaultInStateEightGoesThroughNineToTwo) {
  SlowTickRig rig;
  rig.SetRunCommand(true);
  rig.TickUntil(330);
  ASSERT_EQ(rig.sequencer.state, 8);
  ASSERT_TRUE(rig.ConnectCommand());

  rig.sequencer.faultFlag = 1;
  rig.Tick();  // 331: decides 9
  EXPECT_EQ(rig.sequencer.state, 8);
  EXPECT_EQ(rig.sequencer.nextState, 9);
  rig.sequencer.faultFlag = 0;

  struct Expected {
    int mainState;
    int auxState;
    bool connect;
  };
  // F = 332 is the first tick of state 9.
  const Expected rows[] = {
      {9, AUX_CONNECTED, true},  // F: the auxiliary sequence decides 3
      {2, AUX_OPENING, false},   // F + 1: connect command dropped
      {3, AUX_IDLE, false},      // F + 2
  };
  for (const Expected &row : rows) {
    rig.Tick();
    EXPECT_EQ(rig.sequencer.state, row.mainState) << "tick " << rig.tick;
    EXPECT_EQ(rig.aux.state, row.auxState) << "tick " << rig.tick;
    EXPECT_EQ(rig.ConnectCommand(), row.connect) << "tick " << rig.tick;
  }
}

TEST(MainSequence, FaultDuringClosingOpensWithoutConnecting) {
  SlowTickRig rig;
  rig.SetRunCommand(true);
  rig.TickUntil(280);  // state 7, auxiliary sequence closing
  ASSERT_EQ(rig.sequencer.state, 7);
  ASSERT_EQ(rig.aux.state, AUX_CLOSING);
  rig.sequencer.faultFlag = 1;
  rig.Tick();  // 281: main decides 9
  rig.Tick();  // 282: main 9, auxiliary decides 3
  EXPECT_EQ(rig.sequencer.state, 9);
  EXPECT_EQ(rig.aux.state, AUX_CLOSING);
  rig.Tick();
  EXPECT_EQ(rig.aux.state, AUX_OPENING);
  EXPECT_FALSE(rig.ConnectCommand());
  rig.Tick();
  EXPECT_EQ(rig.aux.state, AUX_IDLE);
  for (int i = 0; i < 100; ++i) {
    rig.Tick();
    ASSERT_NE(rig.aux.state, AUX_CONNECTED);
    ASSERT_FALSE(rig.ConnectCommand());
  }
}

TEST(MainSequence, StateTicksStopAt65535) {
  SlowTickRig rig;
  rig.SetRunCommand(true);
  rig.TickUntil(312);
  ASSERT_EQ(rig.sequencer.state, 8);
  ASSERT_EQ(rig.sequencer.stateTicks, 1);
  // Entered on tick 312 with count 0 and one added per tick.
  rig.TickUntil(312 + 65533);
  EXPECT_EQ(rig.sequencer.stateTicks, 65534);
  rig.Tick();
  EXPECT_EQ(rig.sequencer.stateTicks, 65535);
  rig.TickUntil(312 + 66000);
  EXPECT_EQ(rig.sequencer.stateTicks, 65535);
  EXPECT_EQ(rig.sequencer.state, 8);
}

TEST(MainSequence, UnknownStateDecidesNothing) {
  SequencerBlock sequencer{};
  InitSequencerBlock(sequencer);
  AuxSequenceBlock aux{};
  InitAuxSequenceBlock(aux);
  sequencer.state = 12;
  sequencer.nextState = 12;
  sequencer.commandBits = RUN_COMMAND;
  UpdateMainSequence(sequencer, aux);
  EXPECT_EQ(sequencer.state, 12);
  EXPECT_EQ(sequencer.nextState, 12);
  EXPECT_EQ(sequencer.stateTicks, 1);
  // The fault override still applies outside states 0 and 1.
  sequencer.faultFlag = 1;
  UpdateMainSequence(sequencer, aux);
  EXPECT_EQ(sequencer.nextState, 9);
}

TEST(MainSequence, FaultOverrideNeedsFlagExactlyOne) {
  // A flag other than 0 and 1 leaves state 8 alone but holds state 9.
  SequencerBlock sequencer{};
  InitSequencerBlock(sequencer);
  AuxSequenceBlock aux{};
  InitAuxSequenceBlock(aux);
  sequencer.state = 8;
  sequencer.nextState = 8;
  sequencer.faultFlag = 5;
  UpdateMainSequence(sequencer, aux);
  EXPECT_EQ(sequencer.nextState, 8);
  sequencer.state = 9;
  sequencer.nextState = 9;
  sequencer.stateTicks = 40;
  UpdateMainSequence(sequencer, aux);
  EXPECT_EQ(sequencer.nextState, 9);
  EXPECT_EQ(sequencer.stateTicks, 1);
}

TEST(MainSequence, StartDelayIsFiftyTicksAfterEntry) {
  SequencerBlock sequencer{};
  InitSequencerBlock(sequencer);
  EXPECT_EQ(sequencer.startDelayTicks, 50);
  AuxSequenceBlock aux{};
  InitAuxSequenceBlock(aux);
  sequencer.state = 2;
  sequencer.nextState = 2;
  sequencer.commandBits = RUN_COMMAND;
  UpdateMainSequence(sequencer, aux);  // decides 3
  int ticksInThree = 0;
  do {
    UpdateMainSequence(sequencer, aux);
    ++ticksInThree;
  } while (sequencer.nextState == 3);
  // Entered with count 0; decides 4 on the tick whose count is 50.
  EXPECT_EQ(ticksInThree, 51);
}

}  // namespace
}  // namespace tarvelo

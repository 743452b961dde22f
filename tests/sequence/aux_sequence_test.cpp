// Auxiliary sequence decisions and the synchronism confirmation count.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "sequence/slow_tick_rig.h"

namespace tarvelo {
namespace {

struct AuxDecision {
  int32_t auxState;
  int32_t mainState;
  int32_t ticksAfterIncrement;  // stateTicks seen by the decision
  int32_t expectedNext;
};

void PrintTo(const AuxDecision &row, std::ostream *os) {
  *os << "aux" << row.auxState << "_main" << row.mainState << "_ticks" << row.ticksAfterIncrement;
}

class AuxDecisionTable : public ::testing::TestWithParam<AuxDecision> {};

TEST_P(AuxDecisionTable, DecidesNextState) {
  const AuxDecision row = GetParam();
  AuxSequenceBlock aux{};
  InitAuxSequenceBlock(aux);
  aux.state = row.auxState;
  aux.nextState = row.auxState;
  aux.stateTicks = row.ticksAfterIncrement - 1;
  SequencerBlock sequencer{};
  InitSequencerBlock(sequencer);
  sequencer.state = row.mainState;
  UpdateAuxSequence(aux, sequencer);
  EXPECT_EQ(aux.stateTicks, row.ticksAfterIncrement);
  EXPECT_EQ(aux.state, row.auxState);
  EXPECT_EQ(aux.nextState, row.expectedNext);
}

INSTANTIATE_TEST_SUITE_P(Rows, AuxDecisionTable,
                         ::testing::Values(AuxDecision{AUX_IDLE, 6, 5, AUX_IDLE},
                                           AuxDecision{AUX_IDLE, 7, 5, AUX_CLOSING},
                                           AuxDecision{AUX_IDLE, 8, 5, AUX_IDLE},
                                           AuxDecision{AUX_CLOSING, 7, 49, AUX_CLOSING},
                                           AuxDecision{AUX_CLOSING, 7, 50, AUX_CONNECTED},
                                           AuxDecision{AUX_CLOSING, 8, 50, AUX_OPENING},
                                           AuxDecision{AUX_CLOSING, 9, 3, AUX_OPENING},
                                           AuxDecision{AUX_CONNECTED, 7, 500, AUX_CONNECTED},
                                           AuxDecision{AUX_CONNECTED, 8, 500, AUX_CONNECTED},
                                           AuxDecision{AUX_CONNECTED, 9, 500, AUX_OPENING},
                                           AuxDecision{AUX_CONNECTED, 2, 500, AUX_OPENING},
                                           AuxDecision{AUX_OPENING, 7, 1, AUX_IDLE},
                                           AuxDecision{5, 7, 1, AUX_IDLE}));

TEST(AuxSequence, ConnectCommandOnlyInClosingAndConnected) {
  for (int32_t state :
       std::initializer_list<int32_t>{AUX_IDLE, AUX_CLOSING, AUX_CONNECTED, AUX_OPENING, 5}) {
    AuxSequenceBlock aux{};
    aux.state = state;
    aux.statusWord = (state == AUX_IDLE) ? uint32_t{CONNECT_COMMAND} : 0u;
    UpdateConnectCommand(aux);
    const bool expected = state == AUX_CLOSING || state == AUX_CONNECTED;
    EXPECT_EQ(aux.statusWord, expected ? CONNECT_COMMAND : 0u) << "state " << state;
  }
}

// Filtered voltages and main state 6 for one synchronism tick.
struct SyncRig {
  AuxSequenceBlock aux{};
  SequencerBlock sequencer{};
  CurrentControlBlock currentControl{};

  SyncRig() {
    InitAuxSequenceBlock(aux);
    InitSequencerBlock(sequencer);
    InitCurrentControlBlock(currentControl);
    sequencer.state = 6;
  }
  void Tick(bool agree) {
    currentControl.gridVoltageDFiltered = 1190.0;
    currentControl.converterVoltageDFiltered = agree ? 1180.0 : 1100.0;
    CheckSynchronism(aux, currentControl, sequencer);
  }
};

struct SyncCondition {
  double gridD, converterD, gridQ, converterQ;
  int32_t mainState;
  int32_t expected;
};

void PrintTo(const SyncCondition &row, std::ostream *os) {
  *os << "d" << row.gridD << "/" << row.converterD << "_q" << row.gridQ << "/" << row.converterQ
      << "_main" << row.mainState;
}

class SyncConditionTable : public ::testing::TestWithParam<SyncCondition> {};

TEST_P(SyncConditionTable, ComparesBothAxesStrictly) {
  const SyncCondition row = GetParam();
  SyncRig rig;
  rig.sequencer.state = row.mainState;
  rig.currentControl.gridVoltageDFiltered = row.gridD;
  rig.currentControl.converterVoltageDFiltered = row.converterD;
  rig.currentControl.gridVoltageQFiltered = row.gridQ;
  rig.currentControl.converterVoltageQFiltered = row.converterQ;
  CheckSynchronism(rig.aux, rig.currentControl, rig.sequencer);
  EXPECT_EQ(rig.aux.syncCondition, row.expected);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Rows, SyncConditionTable,
    ::testing::Values(SyncCondition{1000, 1000, 0, 0, 6, 1},
                      SyncCondition{1000, 950.0001, 0, 0, 6, 1},
                      SyncCondition{1000, 950, 0, 0, 6, 0},  // difference exactly 50
                      SyncCondition{1000, 1050, 0, 0, 6, 0},
                      SyncCondition{1000, 1000, 10, -40, 6, 0},  // q difference 50
                      SyncCondition{1000, 1000, 10, -39.5, 6, 1},
                      SyncCondition{1000, 1000, 0, 0, 7, 0},  // main state must be 6
                      SyncCondition{1000, 1000, 0, 0, 5, 0}, SyncCondition{kNaN, 1000, 0, 0, 6, 0},
                      SyncCondition{1000, 1000, 0, kNaN, 6, 0}));

TEST(Synchronism, NinetyNineAgreeingTicksThenOneMissRestartTheCount) {
  SyncRig rig;
  for (int i = 0; i < 99; ++i) rig.Tick(true);
  EXPECT_EQ(rig.aux.syncConfirmed, 0);
  EXPECT_EQ(rig.aux.syncCount, 99u);
  rig.Tick(false);
  EXPECT_EQ(rig.aux.syncConfirmed, 0);
  EXPECT_EQ(rig.aux.syncCount, 0u);
  for (int i = 0; i < 99; ++i) rig.Tick(true);
  EXPECT_EQ(rig.aux.syncConfirmed, 0);
  rig.Tick(true);
  EXPECT_EQ(rig.aux.syncConfirmed, 1);
  EXPECT_EQ(rig.aux.syncCount, 0u);
}

TEST(Synchronism, ConfirmationDropsOnlyAfterHundredMissingTicks) {
  SyncRig rig;
  for (int i = 0; i < 100; ++i) rig.Tick(true);
  ASSERT_EQ(rig.aux.syncConfirmed, 1);
  // One miss does not drop it, and an agreeing tick restarts the count.
  rig.Tick(false);
  EXPECT_EQ(rig.aux.syncConfirmed, 1);
  EXPECT_EQ(rig.aux.syncCount, 1u);
  rig.Tick(true);
  EXPECT_EQ(rig.aux.syncCount, 0u);
  for (int i = 0; i < 99; ++i) rig.Tick(false);
  EXPECT_EQ(rig.aux.syncConfirmed, 1);
  rig.Tick(false);
  EXPECT_EQ(rig.aux.syncConfirmed, 0);
  EXPECT_EQ(rig.aux.syncCount, 0u);
}

TEST(Synchronism, InvalidConfirmationValueIsReset) {
  SyncRig rig;
  rig.aux.syncConfirmed = 7;
  rig.aux.syncCount = 42;
  rig.Tick(true);
  EXPECT_EQ(rig.aux.syncConfirmed, 0);
  EXPECT_EQ(rig.aux.syncCount, 0u);
}

TEST(Synchronism, CountDoesNotWrapAtItsMaximum) {
  // A count at its maximum with the confirmation already 1 and the condition
  // missing must still read as 100 or more, not wrap to 0.
  SyncRig rig;
  rig.aux.syncConfirmed = 1;
  rig.aux.syncCount = 4294967295u;
  rig.Tick(false);
  EXPECT_EQ(rig.aux.syncConfirmed, 0);
  EXPECT_EQ(rig.aux.syncCount, 0u);
}

}  // namespace
}  // namespace tarvelo

// Ride-through detection: levels and hysteresis, minimum hold, lock-out,
// post-fault timer, the enable gate and the process-wide last-event flag.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "ridethrough/references.h"
#include "ridethrough/ride_through_rig.h"
#include "shared/process_wide_values.h"

namespace tarvelo {
namespace {

using testing::RideThroughRig;

// The rig's levels are exact doubles. InitRideThroughBlock instead gives float-rounded values such
// as 0.8299999833106995 and 1.12 (see the settings test), so the rig's setup replaces them.
TEST(RideThroughDetection, CreationLevels) {
  RideThroughRig rig;
  EXPECT_EQ(rig.block.lvEntryLevel, 0.83);
  EXPECT_EQ(rig.block.lvHysteresis, 0.04);
  EXPECT_EQ(rig.block.hvEntryLevel, 1.1);
  EXPECT_EQ(rig.block.hvHysteresis, 0.07);
  EXPECT_EQ(rig.block.minHoldCount, 300);
  EXPECT_EQ(rig.block.lockoutCount, 3000);
}

// The voltage for one call and the flags expected just after it.
struct HysteresisStep {
  double pu;
  uint8_t lvFlag;
  uint8_t hvFlag;
};

struct HysteresisCase {
  const char *name;
  std::vector<HysteresisStep> steps;
};

void PrintTo(const HysteresisCase &c, std::ostream *os) { *os << c.name; }

class HysteresisTable : public ::testing::TestWithParam<HysteresisCase> {};

// Each step is one call. Both the latch and the flag must match the expected value, so the two
// move together on every call.
TEST_P(HysteresisTable, FlagsAfterEachCall) {
  RideThroughRig rig;
  for (const HysteresisStep &step : GetParam().steps) {
    rig.Call(step.pu);
    // The edges themselves must be met exactly; the others need not.
    ASSERT_NEAR(rig.block.voltagePu, step.pu, 1e-12);
    if (step.pu == 0.83 || step.pu == 0.87 || step.pu == 1.1 || step.pu == 1.03) {
      ASSERT_EQ(rig.block.voltagePu, step.pu);
    }
    EXPECT_EQ(rig.block.lvFlag, step.lvFlag) << "at " << step.pu;
    EXPECT_EQ(rig.block.lvLatch, step.lvFlag) << "at " << step.pu;
    EXPECT_EQ(rig.block.hvFlag, step.hvFlag) << "at " << step.pu;
    EXPECT_EQ(rig.block.hvLatch, step.hvFlag) << "at " << step.pu;
  }
}

// Low entry needs U below 0.83, and low release needs U above 0.87, that is 0.83 + 0.04. High
// entry needs U above 1.1, and high release needs U below 1.03, that is 1.1 − 0.07. A voltage
// exactly on any edge keeps the previous flag.
INSTANTIATE_TEST_SUITE_P(
    Rows, HysteresisTable,
    ::testing::Values(HysteresisCase{"LowEntryExcludesLevel", {{0.83, 0, 0}, {0.8299999, 1, 0}}},
                      HysteresisCase{"LowReleaseExcludesEdge",
                                     {{0.5, 1, 0}, {0.85, 1, 0}, {0.87, 1, 0}, {0.8700001, 0, 0}}},
                      HysteresisCase{"HighEntryExcludesLevel", {{1.1, 0, 0}, {1.1000001, 0, 1}}},
                      HysteresisCase{
                          "HighReleaseExcludesEdge",
                          {{1.2, 0, 1}, {1.05, 0, 1}, {1.03, 0, 1}, {1.0299999, 0, 0}}}));

// A 10-call sag at 0.5 keeps ride-through active for exactly 300 calls, k through k+299, although
// the voltage is healthy from k+10. The lock-out and post-fault timers start on call k+300, not
// k+299.
TEST(RideThroughDetection, ShortSagHeldForExactly300Calls) {
  RideThroughRig rig;
  rig.Call(50, 1.0);
  const int start = rig.calls + 1;  // call k
  std::vector<int> activeCalls;
  for (int i = 0; i < 10; ++i) {
    rig.Call(0.5);
    if (rig.Active()) activeCalls.push_back(rig.calls);
  }
  for (int i = 0; i < 600; ++i) {
    rig.Call(1.0);
    if (rig.Active()) activeCalls.push_back(rig.calls);
    // The first call after the hold: the falling edge starts both timers.
    if (rig.calls == start + 300) {
      EXPECT_EQ(rig.block.lockoutTimer.state, 1);
      EXPECT_EQ(rig.block.postFaultTimer.state, 1);
    }
    if (rig.calls == start + 299) {
      EXPECT_EQ(rig.block.lockoutTimer.state, 0);
      EXPECT_EQ(rig.block.postFaultTimer.state, 0);
    }
  }
  ASSERT_EQ(activeCalls.size(), 300u);
  EXPECT_EQ(activeCalls.front(), start);
  EXPECT_EQ(activeCalls.back(), start + 299);
}

TEST(RideThroughDetection, LockOutDelaysNextStartTo3301AndPostFaultEndsAt9300) {
  RideThroughRig rig;
  rig.Call(5, 1.0);
  const int k = rig.calls + 1;
  rig.Call(3, 0.5);
  // The count is computed so that the rig stops exactly on call k+300, the last call before the
  // lock-out period.
  rig.Call(k + 300 - rig.calls, 1.0);  // through call k + 300
  ASSERT_FALSE(rig.Active());
  // A persisting sag from the next call on waits for the lock-out.
  int firstActive = 0;
  // The sag persists from k+301 on. The minimum-hold timer is already on at k+3300, yet activation
  // waits for the 3000-call lock-out and comes at k+3301.
  while (rig.calls < k + 3400) {
    rig.Call(0.5);
    if (rig.Active() && firstActive == 0) firstActive = rig.calls;
    if (rig.calls == k + 3300) {
      EXPECT_EQ(rig.block.minHoldTimer.state, 1);
    }
  }
  EXPECT_EQ(firstActive, k + 3301);
  // The post-fault timer runs on regardless of the new ride-through.
  rig.Call(k + 9299 - rig.calls, 0.5);
  // The post-fault timer runs 9000 calls from its start at k+300, so it is still on at k+9299 and
  // off at k+9300.
  EXPECT_EQ(rig.block.postFaultTimer.state, 1);
  rig.Call(0.5);
  EXPECT_EQ(rig.calls, k + 9300);
  EXPECT_EQ(rig.block.postFaultTimer.state, 0);
}

// After 500 sag calls the hold has long elapsed. 0.86 stays within the 0.87 release edge, so the
// latch keeps the fault. 0.9 ends it on that call and starts the lock-out.
TEST(RideThroughDetection, SagLongerThanHoldEndsWithTheVoltage) {
  RideThroughRig rig;
  rig.Call(1.0);
  rig.Call(500, 0.5);
  EXPECT_TRUE(rig.Active());
  rig.Call(0.86);  // inside the hysteresis: latch kept
  EXPECT_TRUE(rig.Active());
  rig.Call(0.9);
  EXPECT_FALSE(rig.Active());
  EXPECT_EQ(rig.block.lockoutTimer.state, 1);
}

TEST(RideThroughDetection, OutsideStateEightOnlyPerUnitValuesAreComputed) {
  // Each listed sequencer state is one other than 8, and each starts from an active ride-through.
  for (int32_t state : {0, 2, 6, 7, 9}) {
    RideThroughRig rig;
    rig.Call(20, 0.5);
    ASSERT_TRUE(rig.Active());
    ASSERT_EQ(rig.block.minHoldTimer.state, 1);
    rig.sequencer.state = state;
    // Passes voltage and the negative-sequence d and q values. All three are still converted to
    // per unit outside state 8.
    rig.Call(0.7, 0.05, -0.02);
    EXPECT_FALSE(rig.Active()) << state;
    EXPECT_EQ(rig.block.rideThroughActiveShown, 0) << state;
    EXPECT_EQ(rig.block.voltagePu, 0.7);
    EXPECT_EQ(rig.block.negSeqDPu, 0.05);
    EXPECT_EQ(rig.block.negSeqQPu, -0.02);
    // The minimum-hold timer is reset, but lvLatch and previousActive stay 1. That kept latch is
    // what lets the falling edge appear when state 8 returns.
    EXPECT_EQ(rig.block.minHoldTimer.state, 0);
    EXPECT_EQ(rig.block.minHoldTimer.count, 0u);
    EXPECT_EQ(rig.block.lvLatch, 1);
    EXPECT_EQ(rig.block.previousActive, 1);
    EXPECT_EQ(rig.block.lockoutTimer.state, 0);
    EXPECT_EQ(rig.block.postFaultTimer.state, 0);
    // Back in state 8 with a healthy grid: the falling edge is seen now.
    rig.sequencer.state = 8;
    rig.Call(1.0);
    EXPECT_FALSE(rig.Active());
    EXPECT_EQ(rig.block.lockoutTimer.state, 1);
    EXPECT_EQ(rig.block.postFaultTimer.state, 1);
  }
}

// With ride-through disabled, 100 calls at 0.3 pu neither activate it nor set lvLatch, while
// voltagePu is still computed.
TEST(RideThroughDetection, DisabledNeverActivates) {
  RideThroughRig rig(false);
  EXPECT_EQ(rig.block.enabled, 0);
  rig.Call(100, 0.3);
  EXPECT_FALSE(rig.Active());
  EXPECT_EQ(rig.block.lvLatch, 0);
  EXPECT_EQ(rig.block.voltagePu, 0.3);
}

// Out-of-range sequence values clamp voltagePu to 0 and 1.5 and the negative-sequence values to
// ±1. The latches act on the clamped voltage. UpdateRideThrough is called directly, so the test
// sets the inputs itself and bypasses the rig's Call helper.
TEST(RideThroughDetection, PerUnitValuesClamped) {
  RideThroughRig rig;
  rig.sequenceFilter.rideThroughCell.posSeqD = -100.0;
  rig.sequenceFilter.rideThroughCell.negSeqD = 5000.0;
  rig.sequenceFilter.rideThroughCell.negSeqQ = -5000.0;
  UpdateRideThrough(rig.block, rig.sequenceFilter, rig.currentControl, rig.power, rig.sequencer,
                    processWideValues);
  EXPECT_EQ(rig.block.voltagePu, 0.0);
  EXPECT_EQ(rig.block.lvLatch, 1);
  EXPECT_EQ(rig.block.negSeqDPu, 1.0);
  EXPECT_EQ(rig.block.negSeqQPu, -1.0);
  rig.sequenceFilter.rideThroughCell.posSeqD = 5000.0;
  UpdateRideThrough(rig.block, rig.sequenceFilter, rig.currentControl, rig.power, rig.sequencer,
                    processWideValues);
  EXPECT_EQ(rig.block.voltagePu, 1.5);
  EXPECT_EQ(rig.block.hvLatch, 1);
}

// A freshly built controller in state 8 gives voltagePu 0 and currentLimit 0 and no ride-through
// even with posSeqD at 600. InitRideThroughBlock leaves inverseRatedVoltage, currentBase and
// enabled at 0.
TEST(RideThroughDetection, NoSettingsBeforeFirstRefresh) {
  testing::InProcessController controller;
  RideThroughBlock &block = *controller->rideThrough;
  controller->sequencer->state = 8;
  controller->sequenceFilter->rideThroughCell.posSeqD = 600.0;
  UpdateRideThrough(block, *controller->sequenceFilter, *controller->currentControl,
                    *controller->powerControl, *controller->sequencer, processWideValues);
  EXPECT_EQ(block.voltagePu, 0.0);
  EXPECT_EQ(block.currentLimit, 0.0);
  EXPECT_EQ(block.rideThroughActive, 0);
}

TEST(RideThroughDetection, CurrentLimitFromCurrentBase) {
  RideThroughRig rig;
  rig.Call(1.0);
  // 2500 × 1.149999976158142 (1.15 in single precision) = 2874.999940395355.
  EXPECT_EQ(rig.block.currentLimit, 2874.999940395355);
  // A changed currentBase is used on the very next call, with the same single-precision factor.
  rig.block.currentBase = 1000.0;
  rig.Call(1.0);
  EXPECT_EQ(rig.block.currentLimit, 1000.0 * 1.149999976158142);
}

// The event that starts a ride-through sets the shared lastEventLowVoltage: 1 for a sag, 0 for a
// swell. A swell during a sag, or a sag during a swell, leaves it alone. The flag lives in
// processWideValues and outlasts each rig, so the test sets it first.
TEST(RideThroughDetection, LastEventFlagChangesOnlyWhenNotAlreadyActive) {
  RideThroughRig rig;
  processWideValues.lastEventLowVoltage = 0;
  rig.Call(0.5);
  EXPECT_EQ(processWideValues.lastEventLowVoltage, 1);
  // A swell during the low-voltage ride-through does not change it.
  rig.Call(1.3);
  EXPECT_TRUE(rig.Active());
  EXPECT_EQ(processWideValues.lastEventLowVoltage, 1);

  RideThroughRig swell;
  processWideValues.lastEventLowVoltage = 1;
  swell.Call(1.2);
  EXPECT_TRUE(swell.Active());
  EXPECT_EQ(processWideValues.lastEventLowVoltage, 0);
  swell.Call(0.5);
  EXPECT_EQ(processWideValues.lastEventLowVoltage, 0);
}

// 1.15 pu is above the 1.1 high entry level, so the high-voltage latch alone activates
// ride-through.
TEST(RideThroughDetection, SwellUsesTheHighVoltageLatch) {
  RideThroughRig rig;
  rig.Call(1.15);
  EXPECT_TRUE(rig.Active());
  EXPECT_EQ(rig.block.hvFlag, 1);
  EXPECT_EQ(rig.block.lvFlag, 0);
}

}  // namespace
}  // namespace tarvelo

// Two controller instances in one process share the eight process-wide
// variables: the start-up window, the support-settling state, the last-event
// flag and the deep-sag latch. Each test sets the variables it relies on, so
// it does not depend on what ran before it in the process.
#include <gtest/gtest.h>

#include <vector>

#include "control/current_control.h"
#include "control/frames.h"
#include "ridethrough/references.h"
#include "shared/process_wide_values.h"
#include "support/grid_inputs.h"
#include "support/in_process_controller.h"

namespace tarvelo {
namespace {

using testing::InProcessController;
using testing::Vector22;

TEST(SharedProcessState, StartupWindowCountsCallsOfBothInstances) {
  processWideValues.startupCallCount = 0;
  processWideValues.startupWindowActive = 0;
  InProcessController first;
  InProcessController second;
  const Vector22 zero{};
  std::vector<bool> firstDone, secondDone;
  for (int step = 0; step < 400; ++step) {
    first.Step(zero);
    second.Step(zero);
    if (step % 6 == 3) {
      firstDone.push_back((first->sequencer->statusBits & STARTUP_DONE) != 0);
      secondDone.push_back((second->sequencer->statusBits & STARTUP_DONE) != 0);
    }
  }
  // 30 calls shared: the window ends with each instance's 15th call (step
  // 87), the power task of step 90 copies that, and the 16th calls (step 93)
  // are done.
  for (size_t call = 1; call <= firstDone.size(); ++call) {
    const bool expected = call <= 2 || call >= 16;
    EXPECT_EQ(firstDone[call - 1], expected) << "first, call " << call;
    EXPECT_EQ(secondDone[call - 1], expected) << "second, call " << call;
  }
  EXPECT_EQ(processWideValues.startupCallCount, 30);
}

// The blocks one instance's current control and ride-through work on.
struct Instance {
  InProcessController controller;
  void SetUpGrid(double posSeqD) {
    controller->rideThrough->posSeqVoltageD = posSeqD;
    controller->rideThrough->inverseRatedVoltage = 0.0014492753623188406;
    controller->currentControl->currentControlCalls = 1000;
  }
  void RunCurrentControl(uint8_t rideThroughActive) {
    controller->rideThrough->rideThroughActive = rideThroughActive;
    tarvelo::RunCurrentControl(*controller->currentControl, *controller->measurement,
                               *controller->rideThrough, *controller->powerControl,
                               controller->dispatch->activePowerDemand, processWideValues);
  }
};

TEST(SharedProcessState, OneInstanceRideThroughEndClearsTheOthersSupportHold) {
  processWideValues.previousRideThroughActive = 0;
  processWideValues.supportSettledCount = 0;
  processWideValues.supportUnsettledCount = 0;
  processWideValues.supportHold = 1;  // held, as 15000 settled calls of either instance leave it
  Instance a, b;
  a.SetUpGrid(1000.0);
  b.SetUpGrid(1000.0);
  b.RunCurrentControl(0);
  EXPECT_EQ(b.controller->currentControl->voltageSupportLoop.feedback, 0.0);  // held
  a.RunCurrentControl(1);
  a.RunCurrentControl(0);  // a's ride-through ends
  EXPECT_EQ(processWideValues.supportHold, 0);
  b.RunCurrentControl(0);
  EXPECT_NE(b.controller->currentControl->voltageSupportLoop.feedback, 0.0);  // runs again
}

TEST(SharedProcessState, SettlingCountsAdvanceTogether) {
  processWideValues.previousRideThroughActive = 0;
  processWideValues.supportSettledCount = 0;
  processWideValues.supportUnsettledCount = 0;
  processWideValues.supportHold = 0;
  Instance a, b;
  a.SetUpGrid(0.0);
  b.SetUpGrid(0.0);
  a.controller->currentControl->voltageSupportSetpoint = 0.0;  // v exactly 0
  b.controller->currentControl->voltageSupportSetpoint = 0.0;
  for (int round = 0; round < 7500; ++round) {
    a.RunCurrentControl(0);
    b.RunCurrentControl(0);
  }
  EXPECT_EQ(processWideValues.supportSettledCount, 15000);
  EXPECT_EQ(processWideValues.supportHold, 1);
}

// One instance's ride-through detection and references, on its own blocks.
struct RideThroughInstance {
  InProcessController controller;
  RideThroughInstance() {
    controller->sequencer->state = 8;
    controller->sequencer->commandBits |= RIDE_THROUGH_ENABLE;
    RefreshRideThroughSettings(*controller->rideThrough, *controller->sequencer,
                               *controller->currentControl);
  }
  // Per-unit positive sequence and negative-sequence d component.
  void Call(double pu, double negativeDPu) {
    const double scale = 1.0 / (0.0014492753623188406 * 0.5773502588272095);
    controller->sequenceFilter->rideThroughCell.posSeqD = pu * scale;
    controller->sequenceFilter->rideThroughCell.negSeqD = negativeDPu * scale;
    UpdateRideThrough(*controller->rideThrough, *controller->sequenceFilter,
                      *controller->currentControl, *controller->powerControl,
                      *controller->sequencer, processWideValues);
  }
  const RideThroughBlock &Block() { return *controller->rideThrough; }
};

TEST(SharedProcessState, DeepSagLatchOfOneInstanceSilencesTheOther) {
  processWideValues.deepSagLatch = 0;
  processWideValues.lastEventLowVoltage = 1;
  RideThroughInstance a, b;
  a.Call(1.0, 0.0);
  b.Call(1.0, 0.0);
  a.Call(0.5, 0.2);
  b.Call(0.5, 0.2);
  ASSERT_EQ(b.Block().rideThroughActive, 1);
  EXPECT_LT(b.Block().negSeqCurrentRef, 0.0);
  a.Call(0.05, 0.2);  // deep sag at a only
  b.Call(0.5, 0.2);
  EXPECT_EQ(b.Block().negSeqCurrentRef, 0.0);
  // An enabled call of a third instance outside ride-through clears the
  // latch for both.
  RideThroughInstance c;
  c.Call(1.0, 0.0);
  EXPECT_EQ(processWideValues.deepSagLatch, 0);
  b.Call(0.5, 0.2);
  EXPECT_LT(b.Block().negSeqCurrentRef, 0.0);
}

TEST(SharedProcessState, LastEventFlagFollowsWhicheverInstanceStartedLast) {
  processWideValues.deepSagLatch = 0;
  processWideValues.lastEventLowVoltage = 1;
  RideThroughInstance a, b;
  a.Call(1.0, 0.0);
  b.Call(1.0, 0.0);
  a.Call(1.2, 0.0);  // a: high-voltage ride-through
  EXPECT_EQ(processWideValues.lastEventLowVoltage, 0);
  b.Call(0.5, 0.0);  // b: low-voltage ride-through
  EXPECT_EQ(processWideValues.lastEventLowVoltage, 1);
  a.Call(1.2, 0.0);  // a is already active: no change
  EXPECT_EQ(processWideValues.lastEventLowVoltage, 1);
}

}  // namespace
}  // namespace tarvelo

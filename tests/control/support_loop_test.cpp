// The voltage support loop and its process-wide settling state. Every test
// starts that state at its load values (the rig sets them).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "control/current_control_rig.h"
#include "shared/process_wide_values.h"

namespace tarvelo {
namespace {

using testing::CurrentControlRig;

// Before the 600th call the loop's reference and feedback stay 0. On that call the reference
// becomes 1.0 and the feedback takes the rig's support voltage.
TEST(SupportLoop, FirstRunsOnThe600thCallAfterVoltageControl) {
  CurrentControlRig rig;
  rig.SetGridVoltage(1100.0);
  rig.Run(599);
  EXPECT_EQ(rig.block.voltageSupportLoop.reference, 0.0);
  EXPECT_EQ(rig.block.voltageSupportLoop.feedback, 0.0);
  rig.Run();
  EXPECT_EQ(rig.block.voltageSupportLoop.reference, 1.0);
  EXPECT_EQ(rig.block.voltageSupportLoop.feedback, rig.SupportVoltage());
}

TEST(SupportLoop, HeldOrRideThroughKeepsItFromRunning) {
  struct Row {
    uint8_t hold;
    uint8_t active;
    bool runs;
  };
  // Each row: hold flag, ride-through flag, and whether the loop is expected to run.
  for (const Row row : {Row{0, 0, true}, Row{1, 0, false}, Row{0, 1, false}}) {
    CurrentControlRig rig;
    rig.SetGridVoltage(1100.0);
    // A count of 700 puts the call past the 600-call start, so only hold and ride-through decide
    // whether the loop runs.
    rig.block.currentControlCalls = 700;
    processWideValues.supportHold = row.hold;
    rig.rideThrough.rideThroughActive = row.active;
    // The previous copy equals the current flag, so the call sees no end of ride-through, which
    // would clear the hold.
    processWideValues.previousRideThroughActive = row.active;
    rig.Run();
    EXPECT_EQ(rig.block.voltageSupportLoop.feedback, row.runs ? rig.SupportVoltage() : 0.0)
        << "hold " << int(row.hold) << " active " << int(row.active);
  }
}

// For every voltage from 0 to 2500, across 800 calls (past the 600th), output and integrator stay
// exactly 0. The initial output limits pin both.
TEST(SupportLoop, OutputStaysZeroWithItsInitialLimits) {
  for (double posSeqD : {0.0, 600.0, 1195.0, 1400.0, 2500.0}) {
    CurrentControlRig rig;
    rig.SetGridVoltage(posSeqD);
    for (int call = 0; call < 800; ++call) {
      rig.Run();
      ASSERT_EQ(rig.block.voltageSupportLoop.output, 0.0) << posSeqD;
      ASSERT_EQ(rig.block.voltageSupportLoop.integrator, 0.0) << posSeqD;
    }
  }
}

TEST(SupportLoop, LowVoltageRideThroughZeroesIt) {
  for (uint8_t lowVoltage : {uint8_t{0}, uint8_t{1}}) {
    CurrentControlRig rig;
    rig.block.voltageSupportLoop.outputMax = 100.0;  // widened, so a value can show
    rig.block.voltageSupportLoop.outputMin = -100.0;
    rig.block.voltageSupportLoop.integrator = 50.0;
    rig.block.voltageSupportLoop.output = 50.0;
    // Ride-through is active now and was active before, so there is no falling edge.
    rig.rideThrough.rideThroughActive = 1;
    processWideValues.previousRideThroughActive = 1;
    processWideValues.lastEventLowVoltage = lowVoltage;
    rig.Run();
    // Only lastEventLowVoltage 1 zeroes integrator and output; 0 leaves the seeded 50 in place.
    const double expected = lowVoltage == 1 ? 0.0 : 50.0;
    EXPECT_EQ(rig.block.voltageSupportLoop.integrator, expected) << int(lowVoltage);
    EXPECT_EQ(rig.block.voltageSupportLoop.output, expected) << int(lowVoltage);
  }
}

TEST(SupportLoop, ErrorStoredOnEveryCall) {
  CurrentControlRig rig;
  rig.SetGridVoltage(1000.0);
  rig.Run();
  // The error is stored on the very first call, long before the loop itself first runs on the
  // 600th.
  EXPECT_EQ(rig.block.voltageSupportLoop.error, 1.0 - rig.SupportVoltage());
}

TEST(SupportSettling, HoldAfter15000ExactCallsReleasedAfter15Others) {
  CurrentControlRig rig;
  rig.SetGridVoltage(1190.0);
  // A setpoint equal to the support voltage makes the error exactly 0, which counts as a settled
  // call.
  rig.block.voltageSupportSetpoint = rig.SupportVoltage();
  processWideValues.supportSettledCount = 14998;
  // Trace: 14998 becomes 14999 with no hold; the next call reaches 15000 and sets the hold.
  rig.Run();
  EXPECT_EQ(processWideValues.supportSettledCount, 14999);
  EXPECT_EQ(processWideValues.supportHold, 0);
  rig.Run();
  EXPECT_EQ(processWideValues.supportSettledCount, 15000);
  EXPECT_EQ(processWideValues.supportHold, 1);

  // A lower voltage makes the error non-zero. The settled count drops to 0, the unsettled count
  // rises by one per call, and the hold survives 14 misses.
  rig.SetGridVoltage(1000.0);
  for (int call = 1; call <= 14; ++call) {
    rig.Run();
    ASSERT_EQ(processWideValues.supportSettledCount, 0);
    ASSERT_EQ(processWideValues.supportUnsettledCount, call);
    ASSERT_EQ(processWideValues.supportHold, 1) << "call " << call;
  }
  // The 15th miss releases the hold.
  rig.Run();
  EXPECT_EQ(processWideValues.supportUnsettledCount, 15);
  EXPECT_EQ(processWideValues.supportHold, 0);
}

TEST(SupportSettling, ExactCallClearsUnsettledCount) {
  CurrentControlRig rig;
  rig.SetGridVoltage(1190.0);
  rig.block.voltageSupportSetpoint = rig.SupportVoltage();
  // The seed of 9 shows that a single exact call clears the unsettled count outright.
  processWideValues.supportUnsettledCount = 9;
  rig.Run();
  EXPECT_EQ(processWideValues.supportUnsettledCount, 0);
  EXPECT_EQ(processWideValues.supportSettledCount, 1);
}

TEST(SupportSettling, SettledCountStopsAtItsMaximum) {
  CurrentControlRig rig;
  rig.SetGridVoltage(1190.0);
  rig.block.voltageSupportSetpoint = rig.SupportVoltage();
  const int32_t max = std::numeric_limits<int32_t>::max();
  processWideValues.supportSettledCount = max - 1;
  // max - 1 steps to max; the next three calls hold it at max instead of wrapping.
  rig.Run();
  EXPECT_EQ(processWideValues.supportSettledCount, max);
  rig.Run(3);
  EXPECT_EQ(processWideValues.supportSettledCount, max);
  EXPECT_EQ(processWideValues.supportUnsettledCount, 0);
  // A settled count past 15000 keeps the loop held.
  EXPECT_EQ(processWideValues.supportHold, 1);
}

TEST(SupportSettling, EndOfRideThroughClearsHoldAndCounts) {
  CurrentControlRig rig;
  rig.SetGridVoltage(1000.0);  // non-zero support error
  processWideValues.supportHold = 1;
  // 20000 is past the 15000 hold threshold, so only the ride-through edge can clear the hold here.
  processWideValues.supportSettledCount = 20000;
  processWideValues.supportUnsettledCount = 7;
  // Previous 1 and current 0 is the falling edge that clears the hold and both counts.
  processWideValues.previousRideThroughActive = 1;
  rig.rideThrough.rideThroughActive = 0;
  rig.Run();
  EXPECT_EQ(processWideValues.supportHold, 0);
  EXPECT_EQ(processWideValues.supportSettledCount, 0);
  EXPECT_EQ(processWideValues.supportUnsettledCount, 1);  // cleared, then this call's miss
  EXPECT_EQ(processWideValues.previousRideThroughActive, 0);
}

TEST(SupportSettling, OngoingRideThroughKeepsHold) {
  CurrentControlRig rig;
  rig.SetGridVoltage(1000.0);
  processWideValues.supportHold = 1;
  processWideValues.supportUnsettledCount = 3;
  processWideValues.previousRideThroughActive = 1;
  // Both flags are 1, so there is no edge: the hold stays and the miss still counts, 3 becoming 4.
  rig.rideThrough.rideThroughActive = 1;
  rig.Run();
  EXPECT_EQ(processWideValues.supportHold, 1);
  EXPECT_EQ(processWideValues.supportUnsettledCount, 4);
  EXPECT_EQ(processWideValues.previousRideThroughActive, 1);
}

}  // namespace
}  // namespace tarvelo

// Counts of the grid current control at their limits: the process-wide
// settling counts of the voltage support loop, the call count since voltage
// control, and the start-up window count. The process-wide variables are set
// explicitly: a test must not depend on what ran before it.
#include <gtest/gtest.h>

#include <cstdint>

#include "control/current_control.h"
#include "control/current_control_block.h"
#include "control/enable_flags.h"
#include "control/frames.h"
#include "measure/measurement.h"
#include "power/dispatch.h"
#include "power/power_control.h"
#include "ridethrough/references.h"
#include "ridethrough/ride_through.h"
#include "sequence/sequencer.h"
#include "shared/process_wide_values.h"

namespace tarvelo {
namespace {

struct CurrentControlFixture {
  CurrentControlBlock cc;
  MeasurementBlock m{};
  RideThroughBlock rt;
  PowerControlBlock pc;
  DispatchBlock dispatch{};

  // settled: the support error (setpoint - voltage, with the voltage 0) is
  // exactly 0 on every call; otherwise it is 1.
  explicit CurrentControlFixture(bool settled) {
    InitCurrentControlBlock(cc);
    InitRideThroughBlock(rt);
    InitPowerControlBlock(pc);
    cc.voltageSupportSetpoint = settled ? 0.0 : 1.0;
    processWideValues.previousRideThroughActive = 0;
    processWideValues.lastEventLowVoltage = 1;
  }
  void Run() { RunCurrentControl(cc, m, rt, pc, dispatch.activePowerDemand, processWideValues); }
};

TEST(SupportSettlingLimits, SettledCountStopsAtItsMaximumAndKeepsTheHold) {
  for (const int32_t before : {INT32_MAX - 1, INT32_MAX}) {
    SCOPED_TRACE(before);
    CurrentControlFixture f(true);
    processWideValues.supportSettledCount = before;
    processWideValues.supportUnsettledCount = 7;
    processWideValues.supportHold = 1;
    f.Run();
    EXPECT_EQ(processWideValues.supportSettledCount, INT32_MAX);
    f.Run();
    EXPECT_EQ(processWideValues.supportSettledCount, INT32_MAX);
    EXPECT_EQ(processWideValues.supportUnsettledCount, 0);
    EXPECT_EQ(processWideValues.supportHold, 1);
  }
}

// The unsettled count has no limit: it wraps as a 32-bit addition does
// (no signed overflow). The hold was released long before, at 15.
TEST(SupportSettlingLimits, UnsettledCountWrapsWithoutOverflow) {
  CurrentControlFixture f(false);
  processWideValues.supportSettledCount = 12345;
  processWideValues.supportUnsettledCount = INT32_MAX;
  processWideValues.supportHold = 0;
  f.Run();
  EXPECT_EQ(processWideValues.supportUnsettledCount, INT32_MIN);
  EXPECT_EQ(processWideValues.supportSettledCount, 0);
  EXPECT_EQ(processWideValues.supportHold, 0);
}

TEST(SupportSettlingLimits, CallsSinceVoltageControlStopAt6001) {
  struct Case {
    int32_t before;
    int32_t after;
  };
  for (const Case &c : {Case{5999, 6000}, Case{6000, 6001}, Case{6001, 6001}}) {
    SCOPED_TRACE(c.before);
    CurrentControlFixture f(false);
    processWideValues.supportSettledCount = 0;
    processWideValues.supportUnsettledCount = 0;
    processWideValues.supportHold = 0;
    f.cc.currentControlCalls = c.before;
    f.Run();
    EXPECT_EQ(f.cc.currentControlCalls, c.after);
  }
}

TEST(SupportSettlingLimits, StartupCountStopsAt30) {
  processWideValues.startupCallCount = 0;
  processWideValues.startupWindowActive = 0;
  EnableFlags flags{};
  SequencerBlock s;
  InitSequencerBlock(s);
  CurrentControlBlock cc;
  InitCurrentControlBlock(cc);
  for (int call = 1; call <= 100000; ++call) {
    UpdateControlEnables(flags, s, cc, processWideValues);
    ASSERT_LE(processWideValues.startupCallCount, STARTUP_WINDOW_CALLS);
    ASSERT_EQ(processWideValues.startupWindowActive, call < STARTUP_WINDOW_CALLS ? 1 : 0) << call;
  }
  EXPECT_EQ(processWideValues.startupCallCount, STARTUP_WINDOW_CALLS);
}

}  // namespace
}  // namespace tarvelo

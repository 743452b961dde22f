// Grid current control: initial values, gain scheduling with the ki ramp,
// the call count, the d reference, the feed-forward and the modulation
// voltage.
#include <gtest/gtest.h>

#include "control/current_control_rig.h"

namespace tarvelo {
namespace {

using testing::CurrentControlRig;

TEST(CurrentControl, InitialValues) {
  CurrentControlRig rig;
  const CurrentControlBlock &b = rig.block;
  // These are the values InitCurrentControlBlock leaves; the rig only sets measurement and
  // process-wide values and runs nothing, so no call has changed the block yet.
  EXPECT_EQ(b.qLoopKpNormal, 0.3);
  EXPECT_EQ(b.dLoopKpNormal, 0.3);
  EXPECT_EQ(b.dLoopKiNormal, 0.01);
  EXPECT_EQ(b.qLoopKiNormal, 0.01);
  EXPECT_EQ(b.faultKi, 0.1);
  EXPECT_EQ(b.faultKp, 0.3);
  EXPECT_EQ(b.decouplingReactance, 0.026703538055419924);
  EXPECT_EQ(b.voltageSupportSetpoint, 1.0);
  EXPECT_EQ(b.gridFeedForwardWeightD, 0.995);
  EXPECT_EQ(b.gridFeedForwardWeightQ, 0.995);
  EXPECT_EQ(b.currentControlCalls, 0);
  // Each row pairs one PI loop with its expected gains and a symmetric output limit: outputMin is
  // checked as the negated limit, so a limit of 0 for the voltage support loop means both bounds
  // are zero.
  struct Row {
    const PiController *loop;
    double kp, ki, outputLimit;
  };
  const Row rows[] = {{&b.currentLoopD, 0.25, 0.01, 600},
                      {&b.currentLoopQ, 0.25, 0.01, 300},
                      {&b.currentLoopZero, 0, 0, 300},
                      {&b.voltageSupportLoop, 700, 0.05, 0}};
  for (const Row &row : rows) {
    EXPECT_EQ(row.loop->errorMax, 10000.0);
    EXPECT_EQ(row.loop->errorMin, -10000.0);
    EXPECT_EQ(row.loop->kp, row.kp);
    EXPECT_EQ(row.loop->ki, row.ki);
    EXPECT_EQ(row.loop->outputMax, row.outputLimit);
    EXPECT_EQ(row.loop->outputMin, -row.outputLimit);
  }
}

TEST(CurrentControl, GainSchedulingPicksEachGainFromItsOwnField) {
  // Mode 1 should give both loops faultKp and faultKi; mode 0 should give each loop its own normal
  // field, so the four normal values are all made different.
  for (uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
    CurrentControlRig rig;
    CurrentControlBlock &b = rig.block;
    // Distinct values, so a gain taken from the wrong field shows.
    b.qLoopKpNormal = 0.31;
    b.dLoopKpNormal = 0.32;
    b.dLoopKiNormal = 0.013;
    b.qLoopKiNormal = 0.014;
    b.faultKi = 0.2;
    b.faultKp = 0.7;
    // The ramp step is 2e-05, as the ramp tests show, and 0.01301 is only 1e-05 above the 0.013
    // target, so one call must land exactly on the target and not step past it.
    b.currentLoopD.ki = 0.01301;  // within one ramp step of its target
    rig.rideThrough.rideThroughMode = mode;
    rig.Run();
    if (mode == 1) {
      EXPECT_EQ(b.currentLoopD.kp, 0.7);
      EXPECT_EQ(b.currentLoopD.ki, 0.2);
      EXPECT_EQ(b.currentLoopQ.kp, 0.7);
      EXPECT_EQ(b.currentLoopQ.ki, 0.2);
    } else {
      EXPECT_EQ(b.currentLoopD.kp, 0.32);
      EXPECT_EQ(b.currentLoopD.ki, 0.013);
      EXPECT_EQ(b.currentLoopQ.kp, 0.31);
      EXPECT_EQ(b.currentLoopQ.ki, 0.014);
    }
  }
}

// One ride-through call sets both ki to faultKi 0.1. Once the mode is back to 0, q's ki drops to
// 0.01 at once, while d's ki falls 2e-05 per call: (0.1 - 0.01) / 2e-05 = 4500 calls, and after
// that it stays at 0.01.
TEST(CurrentControl, DLoopKiRampsBackIn4500CallsAfterRideThroughReferences) {
  CurrentControlRig rig;
  rig.rideThrough.rideThroughMode = 1;
  rig.Run();
  ASSERT_EQ(rig.block.currentLoopD.ki, 0.1);
  ASSERT_EQ(rig.block.currentLoopQ.ki, 0.1);
  rig.rideThrough.rideThroughMode = 0;
  for (int call = 1; call <= 4499; ++call) {
    rig.Run();
    ASSERT_EQ(rig.block.currentLoopQ.ki, 0.01) << "call " << call;
    ASSERT_GT(rig.block.currentLoopD.ki, 0.01) << "call " << call;
  }
  // 0.1 - 4499 * 2e-05 = 0.01002; the tolerance allows for rounding that builds up over the
  // repeated subtractions.
  EXPECT_NEAR(rig.block.currentLoopD.ki, 0.01 + 2e-05, 1e-13);
  rig.Run();
  EXPECT_EQ(rig.block.currentLoopD.ki, 0.01);
  rig.Run(10);
  EXPECT_EQ(rig.block.currentLoopD.ki, 0.01);
}

TEST(CurrentControl, DLoopKiStartsItsRampFromTheParameterValue) {
  CurrentControlRig rig;
  rig.block.currentLoopD.ki = 0.05;  // ParameterVector element 1
  rig.Run();
  EXPECT_NEAR(rig.block.currentLoopD.ki, 0.05 - 2e-05, 1e-15);
  // The ramp starts from whatever value the field holds and moves toward the target from either
  // side: from 0.0 below 0.01, one call raises it by one step to exactly 2e-05.
  rig.block.currentLoopD.ki = 0.0;
  rig.Run();
  EXPECT_EQ(rig.block.currentLoopD.ki, 2e-05);
}

TEST(CurrentControl, CallCountStopsAt6001) {
  CurrentControlRig rig;
  rig.Run(599);
  EXPECT_EQ(rig.block.currentControlCalls, 599);
  // Jumping the count to 5999 reaches the limit without 5400 more calls; the count then saturates
  // at 6001.
  rig.block.currentControlCalls = 5999;
  rig.Run();
  EXPECT_EQ(rig.block.currentControlCalls, 6000);
  rig.Run();
  EXPECT_EQ(rig.block.currentControlCalls, 6001);
  rig.Run(5);
  EXPECT_EQ(rig.block.currentControlCalls, 6001);
}

struct DemandCase {
  uint8_t rideThroughMode;
  double activePowerDemand;
  double expected;
};

// gtest finds this PrintTo by argument lookup and uses it to print a row, for example
// mode1_demand-1, in failure messages.
void PrintTo(const DemandCase &c, std::ostream *os) {
  *os << "mode" << int(c.rideThroughMode) << "_demand" << c.activePowerDemand;
}

class ActiveDemandTable : public ::testing::TestWithParam<DemandCase> {};

// In mode 1 the d reference is the magnitude 700 with its sign taken from the dispatch demand:
// only the negative demand -1 gives -700, while 0, -0.0 and 1725 give +700. In mode 0 the host
// command -321 passes through whatever the demand is.
TEST_P(ActiveDemandTable, SignFromHostCommandDuringRideThroughReferences) {
  const DemandCase c = GetParam();
  CurrentControlRig rig;
  rig.rideThrough.rideThroughMode = c.rideThroughMode;
  rig.rideThrough.activeMagnitudeRef = 700.0;
  rig.power.activeCurrentCommand = -321.0;
  rig.dispatch.activePowerDemand = c.activePowerDemand;
  rig.Run();
  EXPECT_EQ(rig.block.activeCurrentDemand, c.expected);
  EXPECT_EQ(rig.block.currentLoopD.reference, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, ActiveDemandTable,
                         ::testing::Values(DemandCase{1, 0.0, 700.0}, DemandCase{1, -0.0, 700.0},
                                           DemandCase{1, 1725.0, 700.0},
                                           DemandCase{1, -1.0, -700.0},
                                           DemandCase{0, 1725.0, -321.0},
                                           DemandCase{0, -1.0, -321.0}));

// While the post-fault timer state is 1, only the d loop reference is held at preFaultActive;
// activeCurrentDemand still follows the 800 command in both cases.
TEST(CurrentControl, PostFaultTimerHoldsPreFaultActiveReference) {
  for (int32_t timerState : {0, 1}) {
    CurrentControlRig rig;
    rig.rideThrough.postFaultTimer.state = timerState;
    rig.rideThrough.preFaultActive = -1234.5;
    rig.power.activeCurrentCommand = 800.0;
    rig.Run();
    EXPECT_EQ(rig.block.activeCurrentDemand, 800.0);
    EXPECT_EQ(rig.block.currentLoopD.reference, timerState == 1 ? -1234.5 : 800.0);
  }
}

TEST(CurrentControl, LoopWiring) {
  CurrentControlRig rig;
  rig.rideThrough.reactiveRef = -456.0;
  rig.block.converterCurrentPark.dqZero[0] = 11.0;
  rig.block.converterCurrentPark.dqZero[1] = -22.0;
  rig.block.converterCurrentPark.dqZero[2] = 33.0;
  rig.Run();
  const CurrentControlBlock &b = rig.block;
  EXPECT_EQ(b.currentLoopD.feedback, 11.0);
  EXPECT_EQ(b.currentLoopQ.reference, -456.0);
  EXPECT_EQ(b.currentLoopQ.feedback, -22.0);
  // The zero-sequence loop has kp and ki of 0 from initialisation, so its output stays 0 even with
  // a feedback of 33.
  EXPECT_EQ(b.currentLoopZero.reference, 0.0);
  EXPECT_EQ(b.currentLoopZero.feedback, 33.0);
  EXPECT_EQ(b.currentLoopZero.output, 0.0);
}

TEST(CurrentControl, ReactiveFeedForwardFollowsVoltageMagnitude) {
  for (uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
    CurrentControlRig rig;
    rig.rideThrough.rideThroughMode = mode;
    rig.measurement.meanLineVoltageRms = 612.0;
    rig.block.referencePark.dqZero[0] = 987.0;
    rig.Run();
    // Mode 1 takes the d component of the reference frame; mode 0 takes the mean line RMS voltage
    // scaled by the same factor the code uses. Either value is then multiplied by one fixed gain.
    const double voltage = mode == 1 ? 987.0 : 612.0 * 1.7320507764816284;
    EXPECT_EQ(rig.block.reactiveFeedForward, voltage * 0.09217999130487442) << int(mode);
  }
}

TEST(CurrentControl, ModulationVoltageGrouping) {
  CurrentControlRig rig;
  CurrentControlBlock &b = rig.block;
  b.gridVoltagePark.dqZero[0] = 1180.25;
  b.gridVoltagePark.dqZero[1] = 7.5;
  b.referencePark.dqZero[0] = 1190.125;
  b.referencePark.dqZero[1] = -3.75;
  b.converterCurrentPark.dqZero[0] = 120.5;
  b.converterCurrentPark.dqZero[1] = -40.25;
  b.converterCurrentPark.dqZero[2] = 5.0;
  b.gridFeedForwardWeightD = 0.993;  // distinct weights expose a swap
  b.gridFeedForwardWeightQ = 0.991;
  rig.power.activeCurrentCommand = 300.0;
  rig.rideThrough.reactiveRef = -200.0;
  rig.measurement.inverseDcLinkVoltage = 1.0 / 1150.0;
  rig.Run();
  const double inv = 1.0 / 1150.0;
  const double x = b.decouplingReactance;
  // The expression keeps the code's exact grouping, because EXPECT_EQ compares doubles bit for bit
  // and a regrouped sum can differ in its last bit.
  const double d = (((1 - 0.993) * 1180.25 + 1190.125 * 0.993) * 0.5773502588272095 +
                    (b.currentLoopD.output - -40.25 * x)) *
                   inv;
  const double q = (((1 - 0.991) * 7.5 + -3.75 * 0.991) * 0.5773502588272095 +
                    (x * 120.5 + b.currentLoopQ.output)) *
                   inv;
  // Nonzero loop outputs make sure that a dropped PI term in the modulation sum would change the
  // result.
  EXPECT_NE(b.currentLoopD.output, 0.0);
  EXPECT_NE(b.currentLoopQ.output, 0.0);
  EXPECT_EQ(b.modulationPark.dqZero[0], d);
  EXPECT_EQ(b.modulationPark.dqZero[1], q);
  EXPECT_EQ(b.modulationPark.dqZero[2], b.currentLoopZero.output * inv);
  EXPECT_EQ(b.modulationPark.dqZero[2], 0.0);
}

// The d error (0 - 0) and the q error (50 - 50) are both zero, so the PI outputs are 0. The d
// modulation then reduces to the weighted feed-forward of 1195 minus the cross term 50 * X,
// divided by 1150.
TEST(CurrentControl, ReferencesMetGiveFeedForwardMinusCrossCoupling) {
  CurrentControlRig rig;
  CurrentControlBlock &b = rig.block;
  b.referencePark.dqZero[0] = 1195.0;
  b.gridVoltagePark.dqZero[0] = 1195.0;
  b.converterCurrentPark.dqZero[0] = 0.0;
  b.converterCurrentPark.dqZero[1] = 50.0;
  rig.power.activeCurrentCommand = 0.0;
  rig.rideThrough.reactiveRef = 50.0;
  rig.Run();
  ASSERT_EQ(b.currentLoopD.output, 0.0);
  ASSERT_EQ(b.currentLoopQ.output, 0.0);
  const double feedForward = ((1 - 0.995) * 1195.0 + 1195.0 * 0.995) * 0.5773502588272095;
  EXPECT_EQ(b.modulationPark.dqZero[0],
            (feedForward + (0.0 - 50.0 * 0.026703538055419924)) * (1.0 / 1150.0));
}

// A 5000 error gives 0.3 * 5000 = 1500 proportional, and the output is clamped to 600. The
// integrator stays at or below 600 and reaches it; reversing the command drives everything to
// -600. The q loop keeps its own limit of 300.
TEST(CurrentControl, DLoopOutputAndIntegratorStayWithin600) {
  CurrentControlRig rig;
  rig.power.activeCurrentCommand = 5000.0;
  rig.Run();
  EXPECT_EQ(rig.block.currentLoopD.kp, 0.3);
  EXPECT_EQ(rig.block.currentLoopD.proportional, 1500.0);
  EXPECT_EQ(rig.block.currentLoopD.output, 600.0);
  for (int call = 0; call < 1000; ++call) {
    rig.Run();
    ASSERT_LE(rig.block.currentLoopD.integrator, 600.0);
  }
  EXPECT_EQ(rig.block.currentLoopD.integrator, 600.0);
  rig.power.activeCurrentCommand = -5000.0;
  for (int call = 0; call < 1000; ++call) {
    rig.Run();
    ASSERT_GE(rig.block.currentLoopD.integrator, -600.0);
  }
  EXPECT_EQ(rig.block.currentLoopD.output, -600.0);
  EXPECT_EQ(rig.block.currentLoopQ.outputMax, 300.0);
}

}  // namespace
}  // namespace tarvelo

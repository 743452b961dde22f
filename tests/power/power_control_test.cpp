// Power references and loops: limits, ramps, current commands, presets
// while current control is off and frozen loops during ride-through.
#include <gtest/gtest.h>

#include <array>
#include <ostream>

#include "frame/controller.h"
#include "ridethrough/references.h"
#include "support/in_process_controller.h"
#include "tarvelo/parameters.h"

namespace tarvelo {
namespace {

// Bundles the five inputs of UpdatePowerControl. Current control is enabled and the grid is a 690
// V line voltage, so current commands come out in amperes. The block is both state and output, so
// repeated runs carry ramps and integrators forward.
struct PowerRig {
  PowerControlBlock block{};
  EnableFlags flags{CURRENT_CONTROL_ENABLE};
  DispatchBlock dispatch{};
  MeasurementBlock measurement{};
  RideThroughBlock rideThrough{};

  // Ride-through is initialised too, so the loops run normally unless a test sets rideThroughMode
  // itself.
  PowerRig() {
    InitPowerControlBlock(block);
    InitRideThroughBlock(rideThrough);
    measurement.inverseMeanLineVoltageRms = 1.0 / 690.0;
  }
  // One control step. Run(n) repeats it n times on the same state.
  void Run() { UpdatePowerControl(block, flags, dispatch, measurement, rideThrough); }
  void Run(int runs) {
    for (int i = 0; i < runs; ++i) Run();
  }
  // No loop correction: measured power equal to the reference it will see.
  void FreezeLoopsAtZero() {
    block.activePowerLoop.kp = 0.0;
    block.activePowerLoop.ki = 0.0;
    block.reactivePowerLoop.kp = 0.0;
    block.reactivePowerLoop.ki = 0.0;
  }
};

// Defaults from InitPowerControlBlock. The active limit is in kW and is 1.2 times the 1725 kW
// rating. ratedPower is in W. The current limits are in A.
TEST(PowerControl, InitialValues) {
  PowerRig rig;
  const PowerControlBlock &b = rig.block;
  EXPECT_EQ(b.activePowerLimit, 2070.0);
  EXPECT_EQ(b.ratedPower, 1725000.0);
  EXPECT_EQ(b.powerRampRate, 1725.0);
  EXPECT_EQ(b.activeCurrentLimit, 3125.0);
  EXPECT_EQ(b.reactiveCurrentLimit, 2625.0);
  for (const PiController *loop : {&b.activePowerLoop, &b.reactivePowerLoop}) {
    EXPECT_EQ(loop->errorMax, 100000.0);
    EXPECT_EQ(loop->errorMin, -100000.0);
    EXPECT_EQ(loop->outputMax, 100000.0);
    EXPECT_EQ(loop->outputMin, -100000.0);
    EXPECT_EQ(loop->kp, 0.05);
    EXPECT_EQ(loop->ki, 0.05);
    EXPECT_EQ(loop->integrator, 0.0);
  }
}

// Parameter slots 4 to 7 feed the active kp and ki, then the reactive kp and ki. The distinct
// values show that none is swapped.
TEST(PowerControl, CreationAppliesParameterGains) {
  std::array<double, TARVELO_PARAMETER_COUNT> parameters = kDefaultParameterVector;
  parameters[4] = 0.11;
  parameters[5] = 0.12;
  parameters[6] = 0.13;
  parameters[7] = 0.14;
  testing::InProcessController controller(parameters.data());
  ASSERT_TRUE(controller.Ok());
  EXPECT_EQ(controller->powerControl->activePowerLoop.kp, 0.11);
  EXPECT_EQ(controller->powerControl->activePowerLoop.ki, 0.12);
  EXPECT_EQ(controller->powerControl->reactivePowerLoop.kp, 0.13);
  EXPECT_EQ(controller->powerControl->reactivePowerLoop.ki, 0.14);
}

// Demands are in kW and kvar. The expected commands are in W and var, after limiting.
struct CommandLimitCase {
  double activeKw, reactiveKvar;
  double activeCommand, reactiveCommand;
};

void PrintTo(const CommandLimitCase &c, std::ostream *os) {
  *os << "P" << c.activeKw << "_Q" << c.reactiveKvar;
}

class CommandLimitTable : public ::testing::TestWithParam<CommandLimitCase> {};

// One run is enough, because the limit acts on the command before the ramp. For example, 1.5 ×
// 1725 = 2587.5 kW is clamped to 2070 kW = 2070000 W. Reactive power is clamped at the 1725 kvar
// rating, so 1800 kvar gives 1725000 var. The pair −300 kW and 250 kvar is inside both limits and
// passes through ×1000.
TEST_P(CommandLimitTable, CommandsLimitedBeforeTheRamp) {
  const CommandLimitCase c = GetParam();
  PowerRig rig;
  rig.dispatch.activePowerDemand = c.activeKw;
  rig.dispatch.reactivePowerDemand = c.reactiveKvar;
  rig.Run();
  EXPECT_EQ(rig.block.activePowerCommand, c.activeCommand);
  EXPECT_EQ(rig.block.reactivePowerCommand, c.reactiveCommand);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CommandLimitTable,
    ::testing::Values(CommandLimitCase{1.5 * 1725, 1.5 * 1725, 2070000.0, 1725000.0},
                      CommandLimitCase{-1.5 * 1725, -1.5 * 1725, -2070000.0, -1725000.0},
                      CommandLimitCase{2070.0, 1725.0, 2070000.0, 1725000.0},
                      CommandLimitCase{1725.0, 1800.0, 1725000.0, 1725000.0},
                      CommandLimitCase{-300.0, 250.0, -300000.0, 250000.0}));

// The active ramp moves 862.5 W per run and the reactive ramp 1725 var per run. Reaching 1725000
// therefore takes 2000 and 1000 runs.
TEST(PowerControl, ActiveStepNeeds2000RunsReactiveStep1000) {
  PowerRig rig;
  rig.dispatch.activePowerDemand = 1725.0;
  rig.dispatch.reactivePowerDemand = 1725.0;
  rig.Run();
  EXPECT_EQ(rig.block.activePowerRef, 862.5);
  EXPECT_EQ(rig.block.reactivePowerRef, 1725.0);
  // 999 runs in total, and 999 × 1725 = 1723275 is still short.
  rig.Run(998);
  EXPECT_LT(rig.block.reactivePowerRef, 1725000.0);
  // Run 1000 lands exactly on 1725000.
  rig.Run();
  EXPECT_EQ(rig.block.reactivePowerRef, 1725000.0);
  // 1999 runs in total, and 1999 × 862.5 = 1724137.5, one step short.
  rig.Run(999);
  EXPECT_EQ(rig.block.activePowerRef, 1725000.0 - 862.5);
  // Run 2000 reaches the target, which is also what the active loop sees as its reference.
  rig.Run();
  EXPECT_EQ(rig.block.activePowerRef, 1725000.0);
  EXPECT_EQ(rig.block.activePowerLoop.reference, 1725000.0);
}

// References are in W and var, meanRms in V, and the expected currents in A.
struct CurrentCommandCase {
  double activeRef, reactiveRef, meanRms;
  double activeCurrent, reactiveCurrent;
};

void PrintTo(const CurrentCommandCase &c, std::ostream *os) {
  *os << "P" << c.activeRef << "_Q" << c.reactiveRef << "_U" << c.meanRms;
}

class CurrentCommandTable : public ::testing::TestWithParam<CurrentCommandCase> {};

// The ramps start at their targets and the measured powers match them, so the loop error is zero.
// Each command is then the reference times 1/V, clamped, with the reactive sign inverted. For
// example, 1725000 / 690 = 2500 A. At 600 V, 2070000 W would give 3450 A, clamped to 3125 A.
// −1725000 var would give 2875 A, inverted to +2625 A at the reactive limit.
TEST_P(CurrentCommandTable, ReferenceOverLineVoltageLimited) {
  const CurrentCommandCase c = GetParam();
  PowerRig rig;
  // The block reads only the reciprocal voltage, never the voltage itself.
  rig.measurement.inverseMeanLineVoltageRms = 1.0 / c.meanRms;
  // Ramps at their targets, measured powers equal to the references, loops
  // at zero: the commands are the references over the voltage.
  rig.dispatch.activePowerDemand = c.activeRef / 1000.0;
  rig.dispatch.reactivePowerDemand = c.reactiveRef / 1000.0;
  rig.block.activePowerRef = c.activeRef;
  rig.block.reactivePowerRef = c.reactiveRef;
  // Measured powers are in kW; the loops scale them by 1000 to get feedback.
  rig.block.measuredActivePower = c.activeRef / 1000.0;
  rig.block.measuredReactivePower = c.reactiveRef / 1000.0;
  rig.Run();
  // If either loop output is not zero, the expected currents below no longer hold.
  ASSERT_EQ(rig.block.activePowerLoop.output, 0.0);
  ASSERT_EQ(rig.block.reactivePowerLoop.output, 0.0);
  // A near comparison, because the reciprocal voltage rounds.
  EXPECT_DOUBLE_EQ(rig.block.activeCurrentCommand, c.activeCurrent);
  EXPECT_DOUBLE_EQ(rig.block.reactiveCurrentCommand, c.reactiveCurrent);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CurrentCommandTable,
    ::testing::Values(CurrentCommandCase{1725000.0, 0.0, 690.0, 2500.0, 0.0},
                      CurrentCommandCase{2070000.0, 0.0, 600.0, 3125.0, 0.0},  // 3450 limited
                      CurrentCommandCase{-2070000.0, 0.0, 600.0, -3125.0, 0.0},
                      CurrentCommandCase{0.0, 1725000.0, 690.0, 0.0, -2500.0},
                      CurrentCommandCase{0.0, -1725000.0, 600.0, 0.0, 2625.0},  // 2875 limited
                      CurrentCommandCase{0.0, 1725000.0, 600.0, 0.0, -2625.0}));

// The reference is already at 1725000 W and the measured power is 0. The raw error of 1725000 is
// clipped to errorMax 100000, and −1725000 to errorMin −100000.
TEST(PowerControl, ErrorLimitedTo100000) {
  PowerRig rig;
  rig.block.activePowerRef = 1725000.0;
  rig.dispatch.activePowerDemand = 1725.0;
  rig.block.reactivePowerRef = -1725000.0;
  rig.dispatch.reactivePowerDemand = -1725.0;
  rig.Run();
  EXPECT_EQ(rig.block.activePowerLoop.error, 100000.0);
  EXPECT_EQ(rig.block.reactivePowerLoop.error, -100000.0);
  EXPECT_EQ(rig.block.activePowerLoop.feedback, 0.0);
}

// Feedback is the measured kW or kvar times 1000.
TEST(PowerControl, MeasuredPowerInWattsIsTheFeedback) {
  PowerRig rig;
  rig.block.measuredActivePower = 1234.5;
  rig.block.measuredReactivePower = -321.0;
  rig.Run();
  EXPECT_EQ(rig.block.activePowerLoop.feedback, 1234500.0);
  EXPECT_EQ(rig.block.reactivePowerLoop.feedback, -321000.0);
}

// Ten enabled runs first move the references and commands away from zero.
TEST(PowerControl, PresetsWhileCurrentControlIsOff) {
  PowerRig rig;
  rig.dispatch.activePowerDemand = 500.0;
  rig.dispatch.reactivePowerDemand = 200.0;
  rig.Run(10);
  const double activeRef = rig.block.activePowerRef;
  const double reactiveRef = rig.block.reactivePowerRef;
  const double kp = rig.block.activePowerLoop.kp;
  // Ensures that the zero commands checked below come from disabling, not from the start state.
  ASSERT_NE(rig.block.activeCurrentCommand, 0.0);

  // Neither flag set includes CURRENT_CONTROL_ENABLE, so both must preset. The two cases run in
  // turn on the same rig. The active loop is preset to 1000 W and the reactive loop to 0. The
  // commands are zeroed, and the references hold even though the demand changes to 900.
  for (uint32_t bits : std::initializer_list<uint32_t>{0u, VOLTAGE_CONTROL_ENABLE}) {
    rig.flags.bits = bits;
    rig.dispatch.activePowerDemand = 900.0;
    rig.Run();
    EXPECT_EQ(rig.block.activePowerLoop.integrator, 1000.0);
    EXPECT_EQ(rig.block.activePowerLoop.output, 1000.0);
    EXPECT_EQ(rig.block.reactivePowerLoop.integrator, 0.0);
    EXPECT_EQ(rig.block.reactivePowerLoop.output, 0.0);
    EXPECT_EQ(rig.block.activeCurrentCommand, 0.0);
    EXPECT_EQ(rig.block.reactiveCurrentCommand, 0.0);
    EXPECT_EQ(rig.block.activePowerRef, activeRef);
    EXPECT_EQ(rig.block.reactivePowerRef, reactiveRef);
    EXPECT_EQ(rig.block.activePowerLoop.kp, kp);
    EXPECT_EQ(rig.block.activePowerLimit, 2070.0);
  }
}

// The run with control off presets the active loop output to 1000 W. The first enabled run has
// zero reference and zero error, so the command is 1000 / 690 ≈ 1.449 A. The reactive command is
// the negated zero.
TEST(PowerControl, FirstEnabledRunStartsFromThePreset) {
  PowerRig rig;
  rig.flags.bits = 0;
  rig.Run();
  rig.flags.bits = CURRENT_CONTROL_ENABLE;
  rig.Run();
  EXPECT_EQ(rig.block.activeCurrentCommand, 1000.0 * (1.0 / 690.0));
  EXPECT_NEAR(rig.block.activeCurrentCommand, 1.45, 0.01);
  EXPECT_EQ(rig.block.reactiveCurrentCommand, -0.0);
}

// An enabled run rewrites the limit to 2070 before using it. The stale value of 10 therefore does
// not clamp the 2000 kW demand.
TEST(PowerControl, LimitRewrittenBeforeEachEnabledRun) {
  PowerRig rig;
  rig.block.activePowerLimit = 10.0;
  rig.dispatch.activePowerDemand = 2000.0;
  rig.Run();
  EXPECT_EQ(rig.block.activePowerLimit, 2070.0);
  EXPECT_EQ(rig.block.activePowerCommand, 2000000.0);
}

// 50 normal runs with 100 kW measured. Then 5 runs in ride-through mode with 900 kW measured. The
// loops keep every field, including feedback, even though the measured power changes.
TEST(PowerControl, LoopsFrozenDuringRideThroughReferences) {
  PowerRig rig;
  rig.dispatch.activePowerDemand = 1000.0;
  rig.dispatch.reactivePowerDemand = 500.0;
  rig.block.measuredActivePower = 100.0;
  rig.Run(50);
  // Snapshot copies of both loops, taken before ride-through, for comparison.
  const PiController activeLoop = rig.block.activePowerLoop;
  const PiController reactiveLoop = rig.block.reactivePowerLoop;
  const double activeRef = rig.block.activePowerRef;

  rig.rideThrough.rideThroughMode = 1;
  rig.block.measuredActivePower = 900.0;
  rig.Run(5);
  const PowerControlBlock &b = rig.block;
  EXPECT_EQ(b.activePowerLoop.reference, activeLoop.reference);
  EXPECT_EQ(b.activePowerLoop.feedback, activeLoop.feedback);
  EXPECT_EQ(b.activePowerLoop.integrator, activeLoop.integrator);
  EXPECT_EQ(b.activePowerLoop.output, activeLoop.output);
  EXPECT_EQ(b.reactivePowerLoop.integrator, reactiveLoop.integrator);
  EXPECT_EQ(b.reactivePowerLoop.output, reactiveLoop.output);
  // The references ramp on and the commands follow them.
  EXPECT_EQ(b.activePowerRef, activeRef + 5 * 862.5);
  EXPECT_EQ(b.activeCurrentCommand,
            (activeLoop.output + b.activePowerRef) * rig.measurement.inverseMeanLineVoltageRms);
  EXPECT_EQ(b.reactiveCurrentCommand, -((reactiveLoop.output + b.reactivePowerRef) *
                                        rig.measurement.inverseMeanLineVoltageRms));

  // Leaving ride-through resumes the loop update, so feedback picks up 900 kW as 900000 W.
  rig.rideThrough.rideThroughMode = 0;
  rig.Run();
  EXPECT_EQ(rig.block.activePowerLoop.feedback, 900000.0);
}

}  // namespace
}  // namespace tarvelo

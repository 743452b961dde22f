// Voltage control cascade: ramps, loop bounds, the feed-forward and the
// handing over of the call count to current control.
#include "control/voltage_control.h"

#include <gtest/gtest.h>

#include <ostream>

#include "control/frames.h"
#include "frame/controller.h"

namespace tarvelo {
namespace {

// Holds only the current-control block and the measurement that RunVoltageControl takes. The
// inverse DC-link voltage is fixed at 1/1100.
struct VoltageRig {
  CurrentControlBlock block{};
  MeasurementBlock measurement{};

  VoltageRig() {
    InitCurrentControlBlock(block);
    measurement.inverseDcLinkVoltage = 1.0 / 1100.0;
  }
  void SetReference(double d, double q) {
    block.referencePark.dqZero[0] = d;
    block.referencePark.dqZero[1] = q;
  }
  void SetConverterVoltage(double d, double q) {
    block.converterVoltagePark.dqZero[0] = d;
    block.converterVoltagePark.dqZero[1] = q;
  }
  void SetConverterCurrent(double d, double q) {
    block.converterCurrentPark.dqZero[0] = d;
    block.converterCurrentPark.dqZero[1] = q;
  }
  // Points into the rig's own block, so it stays valid only as long as the rig does.
  const double *ModulationVoltage() const { return block.modulationPark.dqZero; }
};

// Each loop starts with its error bounded to ±10000, its own gains, and symmetric output limits:
// 400 for the voltage loops and 300 for the inner current loops. Integrators and both ramps start
// at zero.
TEST(VoltageControl, InitialLoopSettings) {
  VoltageRig rig;
  struct Row {
    const PiController *loop;
    double kp, ki, limit;
  };
  const Row rows[] = {{&rig.block.voltageLoopD, 1.0, 0.01, 400},
                      {&rig.block.voltageLoopQ, 1.0, 0.01, 400},
                      {&rig.block.innerCurrentLoopD, 0.3, 0.02, 300},
                      {&rig.block.innerCurrentLoopQ, 0.3, 0.02, 300}};
  for (const Row &row : rows) {
    EXPECT_EQ(row.loop->errorMax, 10000.0);
    EXPECT_EQ(row.loop->errorMin, -10000.0);
    EXPECT_EQ(row.loop->kp, row.kp);
    EXPECT_EQ(row.loop->ki, row.ki);
    EXPECT_EQ(row.loop->outputMax, row.limit);
    EXPECT_EQ(row.loop->outputMin, -row.limit);
    EXPECT_EQ(row.loop->integrator, 0.0);
  }
  EXPECT_EQ(rig.block.voltageRampD, 0.0);
  EXPECT_EQ(rig.block.voltageRampQ, 0.0);
}

TEST(VoltageControl, FirstCallRampsBy048) {
  VoltageRig rig;
  rig.SetReference(1000.0, -0.3);
  RunVoltageControl(rig.block, rig.measurement);
  EXPECT_EQ(rig.block.voltageRampD, 0.48);
  EXPECT_EQ(rig.block.voltageLoopD.reference, 0.48);
  EXPECT_EQ(rig.block.voltageRampQ, -0.3);
  EXPECT_EQ(rig.block.voltageLoopQ.reference, -0.3);
}

struct RampCase {
  double start, target, expected;
};

void PrintTo(const RampCase &c, std::ostream *os) { *os << c.start << "_to_" << c.target; }

class VoltageRampTable : public ::testing::TestWithParam<RampCase> {};

TEST_P(VoltageRampTable, BothRampsMoveAtMost048PerCall) {
  const RampCase c = GetParam();
  VoltageRig rig;
  rig.block.voltageRampD = c.start;
  // The q ramp mirrors d with the opposite sign, so both ramps are checked in one row.
  rig.block.voltageRampQ = -c.start;
  rig.SetReference(c.target, -c.target);
  RunVoltageControl(rig.block, rig.measurement);
  EXPECT_EQ(rig.block.voltageRampD, c.expected);
  EXPECT_EQ(rig.block.voltageRampQ, -c.expected);
}

// Targets within one step are reached exactly. 0 toward 1000 is limited to 0.48, and 1195 toward 0
// falls by 0.48.
INSTANTIATE_TEST_SUITE_P(Rows, VoltageRampTable,
                         ::testing::Values(RampCase{0.0, 0.48, 0.48},  // exactly one step
                                           RampCase{0.0, 0.3, 0.3}, RampCase{100.0, 100.25, 100.25},
                                           RampCase{100.0, 99.75, 99.75},
                                           RampCase{0.0, 1000.0, 0.48},
                                           RampCase{1195.0, 0.0, 1195.0 - 0.48}));

TEST(VoltageControl, NominalVoltageNeedsAbout2490CallsToArrive) {
  VoltageRig rig;
  rig.SetReference(1195.0, 0.0);
  int calls = 0;
  // Exact equality works because the last step lands on the target. The 5000 cap ends the loop if
  // it never does.
  while (rig.block.voltageRampD != 1195.0 && calls < 5000) {
    RunVoltageControl(rig.block, rig.measurement);
    ++calls;
  }
  EXPECT_EQ(calls, 2490);  // 1195 / 0.48 = 2489.6
}

// Ramp, reference and converter voltage are equal and the current is zero, so both loops see zero
// error. The modulation voltage is then only the converter voltage times the constant times the
// inverse DC-link voltage, with a zero component of 0.
TEST(VoltageControl, ZeroErrorsGivePureFeedForward) {
  VoltageRig rig;
  rig.block.voltageRampD = 1190.0;
  rig.block.voltageRampQ = -12.5;
  rig.SetReference(1190.0, -12.5);
  rig.SetConverterVoltage(1190.0, -12.5);
  rig.SetConverterCurrent(0.0, 0.0);
  RunVoltageControl(rig.block, rig.measurement);
  const double inverseDc = rig.measurement.inverseDcLinkVoltage;
  EXPECT_EQ(rig.ModulationVoltage()[0], (1190.0 * 0.5773502588272095 + 0.0) * inverseDc);
  EXPECT_EQ(rig.ModulationVoltage()[1], (-12.5 * 0.5773502588272095 + 0.0) * inverseDc);
  EXPECT_EQ(rig.ModulationVoltage()[2], 0.0);
}

TEST(VoltageControl, ModulationVoltageGroupsFeedForwardWithInnerOutput) {
  VoltageRig rig;
  rig.measurement.inverseDcLinkVoltage = 0.02;  // discharged link floor
  rig.SetReference(1000.0, 0.0);
  // A ramp of 700 with a reference of 1000 steps to 700.48 on this call, against a voltage of 650,
  // so the d loops carry non-zero errors.
  rig.block.voltageRampD = 700.0;
  rig.SetConverterVoltage(650.0, 3.0);
  rig.SetConverterCurrent(10.0, -4.0);
  RunVoltageControl(rig.block, rig.measurement);
  const CurrentControlBlock &b = rig.block;
  // The voltage loop feeds back the converter voltage. Its output becomes the inner loop's
  // reference, and the inner loop feeds back the converter current.
  EXPECT_EQ(b.voltageLoopD.feedback, 650.0);
  EXPECT_EQ(b.innerCurrentLoopD.reference, b.voltageLoopD.output);
  EXPECT_EQ(b.innerCurrentLoopD.feedback, 10.0);
  EXPECT_EQ(b.innerCurrentLoopQ.reference, b.voltageLoopQ.output);
  EXPECT_EQ(b.innerCurrentLoopQ.feedback, -4.0);
  // Modulation = (converter voltage * constant + inner output) * inverse DC-link voltage, in this
  // grouping so the comparison is bit-exact.
  EXPECT_EQ(rig.ModulationVoltage()[0],
            (650.0 * 0.5773502588272095 + b.innerCurrentLoopD.output) * 0.02);
  EXPECT_EQ(rig.ModulationVoltage()[1],
            (3.0 * 0.5773502588272095 + b.innerCurrentLoopQ.output) * 0.02);
  EXPECT_EQ(rig.ModulationVoltage()[2], 0.0);
}

// A reference of ±5000 against a voltage of 0 keeps the errors large. The ramp needs about 10417
// calls to reach 5000, and every integrator must stay within its loop's output limit throughout.
TEST(VoltageControl, PersistingErrorBoundsIntegratorsByOutputLimits) {
  VoltageRig rig;
  rig.SetReference(5000.0, -5000.0);
  rig.SetConverterVoltage(0.0, 0.0);
  for (int call = 0; call < 20000; ++call) {
    RunVoltageControl(rig.block, rig.measurement);
    const CurrentControlBlock &b = rig.block;
    ASSERT_LE(b.voltageLoopD.integrator, 400.0);
    ASSERT_GE(b.voltageLoopQ.integrator, -400.0);
    ASSERT_LE(b.voltageLoopD.output, 400.0);
    ASSERT_GE(b.voltageLoopQ.output, -400.0);
    ASSERT_LE(b.innerCurrentLoopD.integrator, 300.0);
    ASSERT_GE(b.innerCurrentLoopQ.integrator, -300.0);
    ASSERT_EQ(b.modulationPark.dqZero[2], 0.0);
  }
  // At the end the voltage integrators sit at ±400, the inner reference equals the clamped outer
  // output of 400, and the inner outputs sit at ±300.
  EXPECT_EQ(rig.block.voltageLoopD.integrator, 400.0);
  EXPECT_EQ(rig.block.voltageLoopQ.integrator, -400.0);
  EXPECT_EQ(rig.block.innerCurrentLoopD.reference, 400.0);
  EXPECT_EQ(rig.block.innerCurrentLoopD.output, 300.0);
  EXPECT_EQ(rig.block.innerCurrentLoopQ.output, -300.0);
}

TEST(VoltageControl, ErrorClampedBeforeUse) {
  VoltageRig rig;
  rig.block.voltageRampD = 0.0;
  rig.SetReference(0.0, 0.0);
  rig.SetConverterVoltage(-20000.0, 20000.0);
  RunVoltageControl(rig.block, rig.measurement);
  // The error is reference minus feedback, clamped: 0 - (-20000) = 20000 becomes 10000, and 0 -
  // 20000 becomes -10000.
  EXPECT_EQ(rig.block.voltageLoopD.error, 10000.0);
  EXPECT_EQ(rig.block.voltageLoopQ.error, -10000.0);
}

TEST(VoltageControl, ResetsCurrentControlCallCount) {
  VoltageRig rig;
  // Starting from 6001, the current-control cap in the limits tests, a single voltage-control call
  // brings the count to 0.
  rig.block.currentControlCalls = 6001;
  RunVoltageControl(rig.block, rig.measurement);
  EXPECT_EQ(rig.block.currentControlCalls, 0);
}

}  // namespace
}  // namespace tarvelo

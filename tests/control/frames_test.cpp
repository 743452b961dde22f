// Frame transforms, the sequence-based voltage reference, the resets of the
// control that is off and the filtered voltages of the synchronism check.
#include "control/frames.h"

#include <gtest/gtest.h>

#include <cmath>

#include "frame/controller.h"
#include "ridethrough/references.h"
#include "shared/process_wide_values.h"

namespace tarvelo {
namespace {

// Holds one of each block that UpdateConverterFrames reads or writes, so a test sets inputs on
// fields and reads the results back from block.
struct FramesRig {
  CurrentControlBlock block{};
  MeasurementBlock measurement{};
  PllBlock pll{};
  EnableFlags flags{};
  RideThroughBlock rideThrough{};
  PowerControlBlock power{};
  DispatchBlock dispatch{};
  SequenceFilterBlock sequenceFilter{};

  // Each block is initialised by its init function, the inverse DC-link voltage is fixed at
  // 1/1100, and the angle starts at 0.7 rad so that no sine or cosine is exactly 0 or 1.
  FramesRig() {
    InitCurrentControlBlock(block);
    InitPllBlock(pll);
    InitRideThroughBlock(rideThrough);
    InitPowerControlBlock(power);
    measurement.inverseDcLinkVoltage = 1.0 / 1100.0;
    SetAngle(0.7);
  }
  // Stores the theta pair and a second pair for theta minus 0.5 rad. The tests build their
  // expectations from these stored values, not from fresh sin and cos calls, so EXPECT_EQ can
  // compare bit for bit.
  void SetAngle(double theta) {
    pll.sinTheta = std::sin(theta);
    pll.cosTheta = std::cos(theta);
    pll.sinThetaShifted = std::sin(theta - 0.5);
    pll.cosThetaShifted = std::cos(theta - 0.5);
    // The sequence filter's copies of the same call.
    sequenceFilter.sinTheta = pll.sinTheta;
    sequenceFilter.cosTheta = pll.cosTheta;
  }
  void RunConverterFrames() {
    // The demand passed here stays 0 because dispatch is value-initialised. The process-wide
    // values are shared by every test in the process.
    UpdateConverterFrames(block, measurement, pll, flags, rideThrough, power,
                          dispatch.activePowerDemand, processWideValues);
  }
};

TEST(ConverterFrames, CurrentsInShiftedFrameVoltagesInThetaFrame) {
  FramesRig rig;
  const double ia = 100.0, ib = -30.0, ic = -50.0;
  rig.measurement.converterCurrent[0] = ia;
  rig.measurement.converterCurrent[1] = ib;
  rig.measurement.converterCurrent[2] = ic;
  rig.measurement.converterLineVoltage[0] = 900.0;
  rig.measurement.converterLineVoltage[1] = -200.0;
  rig.measurement.converterLineVoltage[2] = -700.0;
  rig.RunConverterFrames();

  // Clarke alpha and beta of the three currents, using the same gain constants as the code under
  // test so the expected values match exactly.
  const double alpha = (ia - (ib + ic) * 0.5) * CLARKE_ALPHA_GAIN;
  const double beta = (ib - ic) * CLARKE_BETA_GAIN;
  const ParkStage &current = rig.block.converterCurrentPark;
  // Currents are turned with the shifted pair, not the theta pair.
  EXPECT_EQ(current.sinAngle, rig.pll.sinThetaShifted);
  EXPECT_EQ(current.cosAngle, rig.pll.cosThetaShifted);
  EXPECT_EQ(current.dqZero[0], rig.pll.sinThetaShifted * alpha - rig.pll.cosThetaShifted * beta);
  EXPECT_EQ(current.dqZero[1], rig.pll.cosThetaShifted * alpha + rig.pll.sinThetaShifted * beta);
  // The zero component depends only on the sum of the phases: 100 - 30 - 50 = 20, times the zero
  // gain.
  EXPECT_EQ(current.dqZero[2], (ia + ib + ic) * CLARKE_ZERO_GAIN);

  // Voltages, unlike currents, are turned with the unshifted theta pair.
  const ParkStage &voltage = rig.block.converterVoltagePark;
  EXPECT_EQ(voltage.sinAngle, rig.pll.sinTheta);
  EXPECT_EQ(voltage.cosAngle, rig.pll.cosTheta);
  const double va = (900.0 - (-200.0 + -700.0) * 0.5) * CLARKE_ALPHA_GAIN;
  const double vb = (-200.0 - -700.0) * CLARKE_BETA_GAIN;
  EXPECT_EQ(voltage.dqZero[0], rig.pll.sinTheta * va - rig.pll.cosTheta * vb);
}

TEST(ConverterFrames, VoltageControlResetWhenItsBitFalls) {
  FramesRig rig;
  rig.block.referencePark.dqZero[0] = 1000.0;
  rig.measurement.converterLineVoltage[0] = 500.0;
  rig.flags.bits = VOLTAGE_CONTROL_ENABLE;
  // Twenty calls with voltage control on move the ramp, the voltage loop and the inner current
  // loop off zero. The ASSERTs make sure the reset checked below has something to clear.
  for (int i = 0; i < 20; ++i) rig.RunConverterFrames();
  const CurrentControlBlock &b = rig.block;
  ASSERT_NE(b.voltageRampD, 0.0);
  ASSERT_NE(b.voltageLoopD.integrator, 0.0);
  ASSERT_NE(b.innerCurrentLoopD.integrator, 0.0);
  const double lastOutput = b.voltageLoopD.output;
  double lastModulation[3];
  for (int k = 0; k < 3; ++k) lastModulation[k] = b.modulationPark.dqZero[k];

  // Clearing the bit and changing the angle before the same call shows which stored values survive
  // the falling bit.
  rig.flags.bits = 0;
  rig.SetAngle(1.9);
  rig.RunConverterFrames();
  // Both ramps and all four integrators are zeroed, while the loop output keeps its last value.
  EXPECT_EQ(b.voltageRampD, 0.0);
  EXPECT_EQ(b.voltageRampQ, 0.0);
  EXPECT_EQ(b.voltageLoopD.integrator, 0.0);
  EXPECT_EQ(b.voltageLoopQ.integrator, 0.0);
  EXPECT_EQ(b.innerCurrentLoopD.integrator, 0.0);
  EXPECT_EQ(b.innerCurrentLoopQ.integrator, 0.0);
  EXPECT_EQ(b.voltageLoopD.output, lastOutput);
  // The modulation voltage of the last control call is turned with the
  // angle of this call.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(b.modulationPark.dqZero[k], lastModulation[k]);
  // Expected alpha-beta from the kept dq pair: alpha = s*d + c*q and beta = s*q - c*d. This is the
  // inverse of the forward turn used for the currents in the first test.
  const double s = rig.pll.sinThetaShifted, c = rig.pll.cosThetaShifted;
  EXPECT_EQ(b.modulationPark.alphaBetaZero[0], s * lastModulation[0] + c * lastModulation[1]);
  EXPECT_EQ(b.modulationPark.alphaBetaZero[1], s * lastModulation[1] - c * lastModulation[0]);
}

TEST(ConverterFrames, CurrentControlResetWhenItsBitIsClear) {
  FramesRig rig;
  CurrentControlBlock &b = rig.block;
  // Non-zero seeds so that a reset shows as a change.
  b.currentLoopD.integrator = 10.0;
  b.currentLoopQ.integrator = -20.0;
  b.currentLoopZero.integrator = 5.0;
  b.voltageSupportLoop.integrator = 3.0;
  b.voltageSupportLoop.output = 3.0;
  b.currentLoopD.output = 42.0;
  b.currentControlCalls = 77;
  rig.flags.bits = 0;
  // With no bits set, current control is off. The integrators of all three current loops and the
  // support loop's integrator and output are cleared, but currentLoopD's output and the call count
  // are kept.
  rig.RunConverterFrames();
  EXPECT_EQ(b.currentLoopD.integrator, 0.0);
  EXPECT_EQ(b.currentLoopQ.integrator, 0.0);
  EXPECT_EQ(b.currentLoopZero.integrator, 0.0);
  EXPECT_EQ(b.voltageSupportLoop.integrator, 0.0);
  EXPECT_EQ(b.voltageSupportLoop.output, 0.0);
  EXPECT_EQ(b.currentLoopD.output, 42.0);
  EXPECT_EQ(b.currentControlCalls, 77);
}

TEST(ConverterFrames, EachControlRunsOnlyUnderItsOwnBit) {
  FramesRig rig;
  rig.block.currentControlCalls = 5;
  rig.flags.bits = CURRENT_CONTROL_ENABLE;
  rig.RunConverterFrames();
  // A current-control call counts itself: 5 becomes 6.
  EXPECT_EQ(rig.block.currentControlCalls, 6);
  rig.flags.bits = VOLTAGE_CONTROL_ENABLE;
  rig.RunConverterFrames();
  // A voltage-control call zeroes the count, as RunVoltageControl does on its own in the voltage
  // control tests.
  EXPECT_EQ(rig.block.currentControlCalls, 0);
}

TEST(VoltageReference, WithoutNegativeSequenceEqualsPositivePair) {
  // The negative-sequence values stay 0 from value-initialisation. At each of the four angles the
  // turned-back pair must equal the positive pair to within 1e-9, since turning by sin and cos may
  // round.
  for (double theta : {0.0, 0.4, 2.0, 4.5}) {
    FramesRig rig;
    rig.SetAngle(theta);
    rig.sequenceFilter.controlCell.posSeqD = 1195.0;
    rig.sequenceFilter.controlCell.posSeqQ = -7.0;
    UpdateVoltageReference(rig.sequenceFilter, rig.block);
    EXPECT_NEAR(rig.block.referencePark.dqZero[0], 1195.0, 1e-9) << theta;
    EXPECT_NEAR(rig.block.referencePark.dqZero[1], -7.0, 1e-9) << theta;
    EXPECT_NEAR(rig.block.referencePark.dqZero[2], 0.0, 1e-9) << theta;
  }
}

TEST(VoltageReference, NegativeSequenceTurnsBackByTwiceTheAngle) {
  FramesRig rig;
  // Trace: the negative pair (1, 0) is turned by twice the angle, here 90 degrees, and lands as
  // (0, -1). Added to the positive pair (1000, 0), it gives (1000, -1).
  rig.SetAngle(M_PI / 4);  // sin 2theta = 1, cos 2theta = 0
  rig.sequenceFilter.controlCell.posSeqD = 1000.0;
  rig.sequenceFilter.controlCell.posSeqQ = 0.0;
  rig.sequenceFilter.controlCell.negSeqD = 1.0;
  rig.sequenceFilter.controlCell.negSeqQ = 0.0;
  UpdateVoltageReference(rig.sequenceFilter, rig.block);
  EXPECT_NEAR(rig.block.referencePark.dqZero[0], 1000.0, 1e-9);
  EXPECT_NEAR(rig.block.referencePark.dqZero[1], -1.0, 1e-9);
  // The negative-sequence stage turns with the sine negated.
  EXPECT_EQ(rig.block.negativeSequencePark.sinAngle, -rig.pll.sinTheta);
  EXPECT_EQ(rig.block.negativeSequencePark.cosAngle, rig.pll.cosTheta);
}

// The grid-frame filters start from 0, so one call moves each filtered value by exactly its input
// times k.
TEST(GridFrame, FiltersStepFromZeroByTheirGain) {
  FramesRig rig;
  rig.SetAngle(0.0);
  rig.measurement.gridLineVoltageCopy[0] = 1000.0;
  rig.measurement.gridLineVoltageCopy[1] = -500.0;
  rig.measurement.gridLineVoltageCopy[2] = -500.0;
  rig.block.converterVoltagePark.dqZero[0] = 800.0;
  rig.block.converterVoltagePark.dqZero[1] = -40.0;
  UpdateGridFrame(rig.block, rig.measurement, rig.pll);
  // The filter gain, used as given.
  const double k = 0.012489999644458294;
  const double gridD = rig.block.gridVoltagePark.dqZero[0];
  const double gridQ = rig.block.gridVoltagePark.dqZero[1];
  EXPECT_EQ(rig.block.gridVoltagePark.sinAngle, 0.0);
  EXPECT_EQ(rig.block.gridVoltagePark.cosAngle, 1.0);
  // The filter update is (input - previous) * k + previous, with previous 0 on the first call.
  EXPECT_EQ(rig.block.gridVoltageDFiltered, (gridD - 0.0) * k + 0.0);
  EXPECT_EQ(rig.block.gridVoltageQFiltered, (gridQ - 0.0) * k + 0.0);
  // The converter voltage filter takes the dq values already held in converterVoltagePark: 800
  // becomes 800 * k.
  EXPECT_EQ(rig.block.converterVoltageDFiltered, 800.0 * k);
  EXPECT_EQ(rig.block.converterVoltageQFiltered, -40.0 * k);
  // 63 % of a step after about 80 calls.
  for (int call = 2; call <= 80; ++call) UpdateGridFrame(rig.block, rig.measurement, rig.pll);
  EXPECT_NEAR(rig.block.converterVoltageDFiltered / 800.0, 0.63, 0.01);
}

}  // namespace
}  // namespace tarvelo

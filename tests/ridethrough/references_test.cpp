// Ride-through references: settings, the reactive law with its limits and
// boost, the active limit, the negative-sequence reference, recovery and
// the disabled and normal rows.
#include "ridethrough/references.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "ridethrough/ride_through_rig.h"
#include "shared/process_wide_values.h"

namespace tarvelo {
namespace {

using testing::RideThroughRig;

// kCurrentLimit is 2500 × 1.149999976158142. kBoostInitial is 2500 × boostLevel
// 0.03999999910593033.
constexpr double kCurrentLimit = 2874.999940395355;
constexpr double kBoostInitial = 99.99999776482582;

// Most levels come out as float-rounded doubles, for example 0.83 as 0.8299999833106995. The
// rated-voltage and base values start at 0 and enabled starts at 0.
TEST(RideThroughSettings, InitialisationValues) {
  RideThroughBlock block{};
  InitRideThroughBlock(block);
  EXPECT_EQ(block.lvReactiveGain, 2.5);
  EXPECT_EQ(block.hvReactiveGain, 1.5);
  EXPECT_EQ(block.lvNegSeqWeight, 1.0);
  EXPECT_EQ(block.hvNegSeqWeight, 0.0);
  EXPECT_EQ(block.lvEntryLevel, 0.8299999833106995);
  EXPECT_EQ(block.lvHysteresis, 0.04000002145767212);
  EXPECT_EQ(block.hvEntryLevel, 1.1200000047683716);
  EXPECT_EQ(block.hvHysteresis, 0.0700000524520874);
  EXPECT_EQ(block.lvReferenceLevel, 0.8500000238418579);
  EXPECT_EQ(block.hvReferenceLevel, 1.100000023841858);
  EXPECT_EQ(block.minHoldCount, 300);
  EXPECT_EQ(block.lockoutCount, 3000);
  EXPECT_EQ(block.preFaultFilterGain, 0.0020922040566802025);
  EXPECT_EQ(block.boostLevel, 0.03999999910593033);
  EXPECT_EQ(block.boostDecayFactor, 0.5);
  EXPECT_EQ(block.reactiveRampRate, 500.0);
  EXPECT_EQ(block.activeRampRate, 800.0);
  EXPECT_EQ(block.reactiveRefGain, 1.0);
  EXPECT_EQ(block.recoveryDone, 1);
  EXPECT_EQ(block.normalMode, 0);
  EXPECT_EQ(block.enabled, 0);
  EXPECT_EQ(block.inverseRatedVoltage, 0.0);
  EXPECT_EQ(block.currentBase, 0.0);
}

// The created controller puts an exact 0.85 in lvReferenceLevel, while the high level keeps its
// float-rounded value.
TEST(RideThroughSettings, CreationOverridesLevels) {
  testing::InProcessController controller;
  const RideThroughBlock &block = *controller->rideThrough;
  EXPECT_EQ(block.lvReferenceLevel, 0.85);
  EXPECT_EQ(block.hvReferenceLevel, 1.100000023841858);  // parameter 19
  EXPECT_EQ(block.lvReactiveGain, 2.5);                  // parameter 12
}

TEST(RideThroughSettings, RefreshValues) {
  RideThroughRig rig;
  const RideThroughBlock &b = rig.block;
  // inverseRatedVoltage is 1/690.
  EXPECT_EQ(b.inverseRatedVoltage, 0.0014492753623188406);
  EXPECT_EQ(b.reactiveCurrentCap, 3000.0);
  EXPECT_EQ(b.enabled, 1);
  EXPECT_EQ(b.currentBase, 2500.0);
  EXPECT_EQ(b.boostInitial, kBoostInitial);
  // minReactiveCurrent = 2.5 × 2500 × 0.019999999552965164 = 124.99999720603228. boostDecayStep is
  // kBoostInitial / 120.
  EXPECT_EQ(b.minReactiveCurrent, 124.99999720603228);
  EXPECT_EQ(b.boostDecayStep, 0.8333333147068819);
  EXPECT_EQ(b.reactiveRampStep, 83333.33333333333);
  EXPECT_EQ(b.activeRampStep, 673.3333269755045);
}

// The refresh sets currentBase back to 2500 whatever it held. minReactiveCurrent then uses that
// 2500 and the current gain: 2.0 × 2500 × 0.02 in float, about 100.
TEST(RideThroughSettings, DerivedValuesUseTheConstantBase) {
  RideThroughRig rig;
  rig.block.currentBase = 1000.0;
  rig.block.lvReactiveGain = 2.0;
  RefreshRideThroughSettings(rig.block, rig.sequencer, rig.currentControl);
  EXPECT_EQ(rig.block.currentBase, 2500.0);
  EXPECT_EQ(rig.block.minReactiveCurrent, 2.0 * 2500 * 0.019999999552965164);
}

// Ride-through is enabled only with the RIDE_THROUGH_ENABLE command bit in control mode 0.
// RUN_COMMAND is a command word without that bit.
TEST(RideThroughSettings, EnabledNeedsCommandBitAndModeZero) {
  struct Row {
    bool bit;
    int32_t mode;
    uint8_t enabled;
  };
  for (const Row row : {Row{true, 0, 1}, Row{true, 1, 0}, Row{false, 0, 0}, Row{false, 1, 0}}) {
    RideThroughRig rig;
    rig.sequencer.commandBits = row.bit ? RIDE_THROUGH_ENABLE : RUN_COMMAND;
    rig.currentControl.controlMode = row.mode;
    RefreshRideThroughSettings(rig.block, rig.sequencer, rig.currentControl);
    EXPECT_EQ(rig.block.enabled, row.enabled) << row.bit << " " << row.mode;
  }
}

// A block in the middle of a fault: active on this call and the last.
void PrepareFaultCall(RideThroughBlock &b, double pu, double preFaultReactive, double boost,
                      double currentLimit) {
  // With wasActive also 1, the references step sees a fault already under way, not its first call.
  b.rideThroughActive = 1;
  b.wasActive = 1;
  b.voltagePu = pu;
  b.negSeqDPu = 0.0;
  b.negSeqQPu = 0.0;
  b.preFaultReactive = preFaultReactive;
  b.boostOffset = boost;
  b.currentLimit = currentLimit;
  // The reactive ramp starts from 0. One reactive step of 83333 per call then reaches any value in
  // the law table at once.
  b.reactiveRampState = 0.0;
}

struct LawCase {
  double pu, preFaultReactive, boost, currentLimit;
  double expected;
};

void PrintTo(const LawCase &c, std::ostream *os) {
  *os << "U" << c.pu << "_Q0" << c.preFaultReactive << "_boost" << c.boost << "_L"
      << c.currentLimit;
}

class ReactiveLawTable : public ::testing::TestWithParam<LawCase> {};

// On the low side the reference is (U − 0.85) × 2.5 × 2500 + pre-fault reactive − boost. Its
// magnitude is at least minReactiveCurrent and at most the smaller of the 3000 cap and
// currentLimit. On the high side the reference is (U − 1.1) × 1.5 × 2500 + pre-fault reactive,
// with the same bounds and a positive sign.
TEST_P(ReactiveLawTable, FaultReactiveReference) {
  const LawCase c = GetParam();
  RideThroughRig rig;
  PrepareFaultCall(rig.block, c.pu, c.preFaultReactive, c.boost, c.currentLimit);
  UpdateRideThroughReferences(rig.block, processWideValues);
  EXPECT_EQ(rig.block.faultReactiveRef, c.expected);
  // The reactive ramp step (83333 per call) takes any of these at once.
  EXPECT_EQ(rig.block.reactiveRef, c.expected);
  EXPECT_EQ(rig.block.reactiveRampState, c.expected);
}

// At 0.5: −0.35 × 6250 = −2187.5. Boost makes it −2287.5, and Q0 = 100 makes it −2087.5. At 0.3,
// −3437.5 is capped at −3000, or at −kCurrentLimit. At 0.9, +312.5 is forced to −125, and to −225
// with boost. At 1.02, −300 becomes +125. At 1.3: 0.19999998 × 3750 ≈ 750, and 550 with Q0 = −200.
// At 1.5, 1500 is cut to the 500 limit.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReactiveLawTable,
    ::testing::Values(LawCase{0.3, 0, 0, 10000, -3000.0},  // -3437.5 capped
                      LawCase{0.3, 0, 0, kCurrentLimit, -kCurrentLimit},
                      LawCase{0.5, 0, 0, kCurrentLimit, -2187.5},
                      LawCase{0.5, 0, kBoostInitial, kCurrentLimit, -2287.499997764826},
                      LawCase{0.5, 100, 0, kCurrentLimit, -2087.5},
                      LawCase{0.6, -300, 0, kCurrentLimit, -1862.5},
                      LawCase{0.9, 0, 0, kCurrentLimit, -124.99999720603228},  // +312.5 limited
                      LawCase{0.9, 0, kBoostInitial, kCurrentLimit, -224.9999949708581},
                      LawCase{1.02, 0, 0, kCurrentLimit, 124.99999720603228},  // -300 limited
                      LawCase{1.02, 0, kBoostInitial, kCurrentLimit, 224.9999949708581},
                      LawCase{1.3, 0, 0, kCurrentLimit, 749.999910593033},
                      LawCase{1.3, -200, 0, kCurrentLimit, 549.999910593033},
                      LawCase{1.5, 0, 0, 500, 500.0}));

struct ActiveLimitCase {
  double pu, expected;
};

void PrintTo(const ActiveLimitCase &c, std::ostream *os) { *os << "U" << c.pu; }

class ActiveLimitTable : public ::testing::TestWithParam<ActiveLimitCase> {};

// With a pre-fault magnitude of 1000, the limit is 1000 × U / 0.75 below 0.75: 600 at 0.45 and 800
// at 0.6. It is the full 1000 from 0.75 up to just below 1.0, and 600 from 1.0 upward.
TEST_P(ActiveLimitTable, FromPreFaultMagnitude) {
  const ActiveLimitCase c = GetParam();
  RideThroughRig rig;
  PrepareFaultCall(rig.block, c.pu, 0, 0, kCurrentLimit);
  rig.block.preFaultActiveMagnitude = 1000.0;
  rig.block.activeMagnitudeRef = 1000.0;
  UpdateRideThroughReferences(rig.block, processWideValues);
  EXPECT_DOUBLE_EQ(rig.block.activeLimit, c.expected);
  // One ramp step (673.33) covers each of these distances.
  EXPECT_EQ(rig.block.activeMagnitudeRef, rig.block.activeLimit);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ActiveLimitTable,
    ::testing::Values(ActiveLimitCase{0.45, 600.0}, ActiveLimitCase{0.6, 800.0},
                      ActiveLimitCase{0.75, 1000.0}, ActiveLimitCase{0.9, 1000.0},
                      ActiveLimitCase{0.9999, 1000.0}, ActiveLimitCase{1.0, 600.0},
                      ActiveLimitCase{1.3, 600.0}));

// The limit is 2500 × 0.3 / 0.75 = 1000, but one call moves the magnitude only one activeRampStep
// of 673.33 down from 2500.
TEST(RideThroughReferences, ActiveMagnitudeRampsByItsStep) {
  RideThroughRig rig;
  PrepareFaultCall(rig.block, 0.3, 0, 0, kCurrentLimit);
  rig.block.preFaultActiveMagnitude = 2500.0;
  rig.block.activeMagnitudeRef = 2500.0;
  UpdateRideThroughReferences(rig.block, processWideValues);
  EXPECT_EQ(rig.block.activeLimit, 2500.0 * 0.3 / 0.75);
  EXPECT_EQ(rig.block.activeMagnitudeRef, 2500.0 - 673.3333269755045);
}

// After healthy calls boostOffset holds kBoostInitial. The first fault call subtracts it from the
// law and then lowers it by boostDecayStep. After 120 steps a small positive remainder is left.
// The 121st step would go below zero, yet it reads exactly 0, so the offset stops at zero. From
// then on the reference is the bare law.
TEST(RideThroughReferences, BoostOnFirstFaultCallThenDecays) {
  RideThroughRig rig;
  rig.Call(20, 1.0);
  ASSERT_EQ(rig.block.boostOffset, kBoostInitial);
  rig.Call(0.5);
  ASSERT_TRUE(rig.Active());
  // The low-side law without boost, built from the block's own values, so the comparisons below
  // are exact.
  const double law = (rig.block.voltagePu - 0.85) * 2.5 * 2500 + rig.block.preFaultReactive;
  EXPECT_NEAR(rig.block.faultReactiveRef, -2287.5, 1e-5);
  EXPECT_EQ(rig.block.faultReactiveRef, law - kBoostInitial);
  EXPECT_EQ(rig.block.boostOffset, kBoostInitial - 0.8333333147068819);
  for (int call = 2; call <= 120; ++call) rig.Call(0.5);
  EXPECT_GT(rig.block.boostOffset, 0.0);
  rig.Call(0.5);  // the 121st fault call
  EXPECT_EQ(rig.block.boostOffset, 0.0);
  rig.Call(0.5);
  EXPECT_EQ(rig.block.faultReactiveRef, law);
}

// A d reference of −500 becomes activeRefInUse. The reactive command plus feed-forward, −40 + 110
// = 70, becomes reactiveRefInUse. The first filter step from 0 gives −500 × 0.0020922. After 8000
// calls the gap has shrunk by about e^−16.7, well inside 1e-3.
TEST(RideThroughReferences, PreFaultValuesCapturedOnFirstFaultCall) {
  RideThroughRig rig;
  rig.currentControl.currentLoopD.reference = -500.0;
  rig.power.reactiveCurrentCommand = -40.0;
  rig.currentControl.reactiveFeedForward = 110.0;
  rig.Call(1.0);
  EXPECT_EQ(rig.block.activeRefInUse, -500.0);
  EXPECT_EQ(rig.block.reactiveRefInUse, 70.0);
  EXPECT_EQ(rig.block.preFaultActiveFiltered, -500.0 * 0.0020922040566802025);
  rig.Call(8000, 1.0);
  EXPECT_NEAR(rig.block.preFaultActiveFiltered, -500.0, 1e-3);
  EXPECT_EQ(rig.block.activeMagnitudeRef, 500.0);
  const double filteredActive = rig.block.preFaultActiveFiltered;
  const double filteredReactive = rig.block.preFaultReactiveFiltered;
  // The first fault call copies the filtered values. The magnitude is the negated filtered active
  // value, 500 here.
  rig.Call(0.8);
  ASSERT_TRUE(rig.Active());
  EXPECT_EQ(rig.block.preFaultActive, filteredActive);
  EXPECT_EQ(rig.block.preFaultActiveMagnitude, -filteredActive);
  EXPECT_EQ(rig.block.preFaultReactive, filteredReactive);
  // The filters stop during the fault and nothing is captured again.
  rig.currentControl.currentLoopD.reference = 300.0;
  rig.Call(0.8);
  EXPECT_EQ(rig.block.preFaultActiveFiltered, filteredActive);
  EXPECT_EQ(rig.block.preFaultActive, filteredActive);
  // At 0.8 the limit is the full pre-fault magnitude.
  EXPECT_EQ(rig.block.activeMagnitudeRef, -filteredActive);
  EXPECT_EQ(rig.block.rideThroughMode, 1);
  EXPECT_EQ(rig.block.rideThroughActiveShown, 1);
}

// e is the gain times the clamped distance from the reference level, and f is the weight times the
// negative-sequence magnitude. The share is f / (e + f) × (currentLimit + preFaultReactive). The
// reference is −min(2500·f, share). At 0.1: 0.1/0.975 × 2875 ≈ 295, so −250 wins. At 0.3:
// 0.3/1.175 × 2875 ≈ 734.
TEST(RideThroughReferences, NegativeSequenceReferenceIsSmallerOfTwoBounds) {
  // 0.1: the base times f (-250) is the smaller; 0.3: the share (about -734).
  struct Row {
    double negativeD, approximately;
  };
  for (const Row row : {Row{0.1, -250.0}, Row{0.3, -734.04}}) {
    const double negativeD = row.negativeD;
    RideThroughRig rig;
    rig.Call(1.0);
    rig.Call(0.5, negativeD, 0.0);
    ASSERT_TRUE(rig.Active());
    const RideThroughBlock &b = rig.block;
    const double e = 2.5 * std::fmin(1.0, std::fabs(0.85 - b.voltagePu));
    const double f = 1.0 * std::sqrt(b.negSeqDPu * b.negSeqDPu + b.negSeqQPu * b.negSeqQPu);
    const double headroom = b.currentLimit + b.preFaultReactive;
    const double share = (1 / (e + f)) * f * headroom;
    EXPECT_NEAR(b.negSeqShare, share, 1e-9) << negativeD;
    EXPECT_NEAR(b.negSeqCurrentRef, -std::fmin(2500 * f, share), 1e-9) << negativeD;
    EXPECT_NEAR(b.negSeqCurrentRef, row.approximately, 0.01) << negativeD;
  }
}

// hvNegSeqWeight is 0 after initialisation, so f is 0 and so is the reference, even with negative
// sequence present.
TEST(RideThroughReferences, HighVoltageBranchHasNoNegativeSequenceReference) {
  RideThroughRig rig;
  rig.Call(1.0);
  rig.Call(1.2, 0.2, 0.1);
  ASSERT_TRUE(rig.Active());
  EXPECT_EQ(rig.block.negSeqCurrentRef, 0.0);
}

TEST(RideThroughReferences, HighVoltageSplitUsesHeadroomLessPreFaultReactive) {
  // With a non-zero high-voltage weight the split of that branch shows.
  RideThroughRig rig;
  PrepareFaultCall(rig.block, 1.3, 200.0, 0, kCurrentLimit);
  rig.block.hvNegSeqWeight = 1.0;
  rig.block.negSeqDPu = 0.2;
  UpdateRideThroughReferences(rig.block, processWideValues);
  // 1.5 × (1.3 − 1.100000023841858) ≈ 0.3. On this branch the headroom subtracts preFaultReactive
  // instead of adding it.
  const double e = 1.5 * std::fmin(1.0, std::fabs(1.3 - 1.100000023841858));
  const double f = 0.2;
  const double share = (1 / (e + f)) * f * (kCurrentLimit - 200.0);
  EXPECT_DOUBLE_EQ(rig.block.negSeqShare, share);
  EXPECT_DOUBLE_EQ(rig.block.negSeqCurrentRef, -std::fmin(2500 * f, share));
}

// A call at 0.05 pu sets the shared deepSagLatch and zeroes the negative-sequence reference. It
// stays 0 at 0.5 for the rest of the same fault. The 3100 healthy calls outlast the 3000-call
// lock-out, so the next sag is a new fault.
TEST(RideThroughReferences, DeepSagSilencesNegativeSequenceForTheRestOfTheFault) {
  RideThroughRig rig;
  rig.Call(1.0);
  rig.Call(0.5, 0.2, 0.0);
  EXPECT_LT(rig.block.negSeqCurrentRef, 0.0);
  rig.Call(0.05, 0.2, 0.0);
  EXPECT_EQ(processWideValues.deepSagLatch, 1);
  EXPECT_EQ(rig.block.negSeqCurrentRef, 0.0);
  rig.Call(0.5, 0.2, 0.0);
  EXPECT_TRUE(rig.Active());
  EXPECT_EQ(rig.block.negSeqCurrentRef, 0.0);
  EXPECT_EQ(processWideValues.deepSagLatch, 1);
  // The first enabled call outside the fault clears the latch.
  while (rig.Active()) rig.Call(1.0);
  EXPECT_EQ(processWideValues.deepSagLatch, 0);
  // After the lock-out a new fault has its negative-sequence reference again.
  rig.Call(3100, 1.0);
  rig.Call(0.5, 0.2, 0.0);
  ASSERT_TRUE(rig.Active());
  EXPECT_LT(rig.block.negSeqCurrentRef, 0.0);
}

// negativeD sets the negative-sequence d value and deepSag presets the shared latch.
struct ZeroSplitCase {
  const char *name;
  double pu;
  double negativeD;
  int32_t deepSag;
};

void PrintTo(const ZeroSplitCase &c, std::ostream *os) { *os << c.name; }

class ZeroSplitTable : public ::testing::TestWithParam<ZeroSplitCase> {};

// U exactly at its branch's reference level with no negative-sequence
// weight makes both split weights 0.
TEST_P(ZeroSplitTable, NoNotANumberAnywhere) {
  const ZeroSplitCase c = GetParam();
  RideThroughRig rig;
  PrepareFaultCall(rig.block, c.pu, 0, 0, kCurrentLimit);
  rig.block.negSeqDPu = c.negativeD;
  // The latch lives in processWideValues across tests, so each row sets it.
  processWideValues.deepSagLatch = c.deepSag;
  UpdateRideThroughReferences(rig.block, processWideValues);
  const RideThroughBlock &b = rig.block;
  EXPECT_FALSE(std::isnan(b.negSeqShare));
  EXPECT_EQ(b.negSeqCurrentRef, 0.0);
  for (double v : {b.faultReactiveRef, b.reactiveRef, b.activeLimit, b.activeMagnitudeRef,
                   b.reactiveRampState, b.boostOffset}) {
    EXPECT_TRUE(std::isfinite(v));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ZeroSplitTable,
    ::testing::Values(ZeroSplitCase{"LowAtReferenceLevel", 0.85, 0.0, 0},
                      ZeroSplitCase{"LowAtReferenceLevelDeepSagLatched", 0.85, 0.2, 1},
                      ZeroSplitCase{"HighAtReferenceLevel", 1.100000023841858, 0.2, 0}));

TEST(RideThroughReferences, ZeroSplitThroughTheWholeStep) {
  // A sag held on by the minimum hold while the voltage sits exactly at the
  // low-voltage reference level: every output of the step stays a number.
  RideThroughRig rig;
  // Three sag calls start ride-through. The call at 0.85 then lies inside the 300-call hold, so
  // the fault continues at the reference level.
  rig.Call(1.0);
  rig.Call(3, 0.5);
  rig.Call(0.85);
  ASSERT_TRUE(rig.Active());
  // An exact 0.85 is needed for e to be exactly 0.
  ASSERT_EQ(rig.block.voltagePu, 0.85);
  testing::Vector22 outputs{};
  // MapOutputs writes the controller's 22 outputs. Element 16 must be exactly 0 in this case.
  MapOutputs(*rig.controller, outputs.data());
  for (int k = 0; k < 22; ++k) EXPECT_FALSE(std::isnan(outputs[k])) << "element " << k;
  EXPECT_EQ(outputs[16], 0.0);
}

TEST(RideThroughReferences, RecoveryLastsAtLeast121Calls) {
  // At 0.8 the active limit is the full pre-fault magnitude, so the
  // magnitude is back at once; the count alone holds the references.
  RideThroughRig fresh;
  // 4000 healthy calls with a d reference of 800 let the pre-fault filter settle, and one call at
  // 0.8 starts the fault.
  fresh.currentControl.currentLoopD.reference = 800.0;
  fresh.Call(4000, 1.0);
  fresh.Call(0.8);
  while (fresh.Active()) fresh.Call(1.0);
  int recoveryCalls = 1;  // the call that ended the fault
  EXPECT_EQ(fresh.block.activeMagnitudeRef, fresh.block.preFaultActiveMagnitude);
  EXPECT_EQ(fresh.block.rideThroughMode, 1);
  EXPECT_EQ(fresh.block.reactiveRef, fresh.block.preFaultReactive);
  // rideThroughMode stays 1 for 122 calls, counting the one that ended the fault. On the 121st,
  // recoveryDone is already 1 with recoveryCount 120, and normalMode follows once the mode drops.
  while (fresh.block.rideThroughMode == 1 && recoveryCalls < 1000) {
    fresh.Call(1.0);
    ++recoveryCalls;
    if (recoveryCalls == 121) {
      EXPECT_EQ(fresh.block.recoveryDone, 1);
      EXPECT_EQ(fresh.block.recoveryCount, 120);
    }
  }
  EXPECT_EQ(recoveryCalls, 122);
  EXPECT_EQ(fresh.block.normalMode, 1);
}

// At 0.3 pu the magnitude falls to 0.3/0.75 = 0.4 of its pre-fault value. With a step of 1.0 the
// climb back takes about 600 calls, so recovery lasts far beyond the 121-call minimum.
TEST(RideThroughReferences, RecoveryWaitsForTheActiveMagnitude) {
  RideThroughRig rig;
  rig.currentControl.currentLoopD.reference = 1000.0;
  rig.Call(4000, 1.0);
  rig.Call(300, 0.3);
  ASSERT_TRUE(rig.Active());
  const double preFault = rig.block.preFaultActiveMagnitude;
  ASSERT_NEAR(rig.block.activeMagnitudeRef, preFault * 0.4, 1e-9);
  rig.block.activeRampStep = 1.0;  // 600 calls back to the pre-fault value
  while (rig.Active()) rig.Call(1.0);
  int recoveryCalls = 1;
  while (rig.block.rideThroughMode == 1 && recoveryCalls < 2000) {
    rig.Call(1.0);
    ++recoveryCalls;
  }
  // The expected count allows one call either way, and the 0.005 keeps an exact multiple from
  // rounding up.
  const int rampCalls = static_cast<int>(std::ceil((preFault - preFault * 0.4 - 0.005) / 1.0));
  EXPECT_NEAR(recoveryCalls, rampCalls + 1, 1);
  EXPECT_GT(recoveryCalls, 500);
}

// With ride-through disabled, the references pass straight through. The magnitude becomes |−700| =
// 700, and the reactive reference takes 100000 at once, past one ramp step. The filters, boost,
// recovery and ramp state go back to their resting values. wasActive, preFaultReactiveFiltered and
// the shared deep-sag latch are left as they were.
TEST(RideThroughReferences, DisabledRowPassesReferencesThrough) {
  RideThroughRig rig(false);
  rig.block.wasActive = 1;
  rig.block.preFaultReactiveFiltered = 12.0;
  rig.block.recoveryDone = 0;
  rig.block.recoveryCount = 50;
  rig.block.reactiveRampState = 33.0;
  processWideValues.deepSagLatch = 1;
  rig.currentControl.currentLoopD.reference = -700.0;
  rig.currentControl.reactiveFeedForward = 100000.0;  // beyond one ramp step
  rig.Call(0.5);
  const RideThroughBlock &b = rig.block;
  EXPECT_EQ(b.activeMagnitudeRef, 700.0);
  EXPECT_EQ(b.reactiveRef, 100000.0);
  EXPECT_EQ(b.preFaultActiveFiltered, 0.0);
  EXPECT_EQ(b.boostOffset, 0.0);
  EXPECT_EQ(b.recoveryDone, 1);
  EXPECT_EQ(b.recoveryCount, 0);
  EXPECT_EQ(b.normalMode, 1);
  EXPECT_EQ(b.rideThroughMode, 0);
  EXPECT_EQ(b.reactiveRampState, 0.0);
  EXPECT_EQ(b.wasActive, 1);
  EXPECT_EQ(b.preFaultReactiveFiltered, 12.0);
  EXPECT_EQ(processWideValues.deepSagLatch, 1);
}

// When enabled and healthy, the reactive reference ramps 83333.33 per call. A jump to 100000 takes
// two calls: 83333.33 and then 100000. The boost stays at its initial value and the fault ramp
// state stays 0.
TEST(RideThroughReferences, NormalRowRampsTheReactiveReference) {
  RideThroughRig rig;
  rig.Call(1.0);
  ASSERT_EQ(rig.block.reactiveRef, 0.0);
  rig.currentControl.reactiveFeedForward = 100000.0;
  rig.Call(1.0);
  EXPECT_EQ(rig.block.reactiveRef, 83333.33333333333);
  rig.Call(1.0);
  EXPECT_EQ(rig.block.reactiveRef, 100000.0);
  EXPECT_EQ(rig.block.rideThroughMode, 0);
  EXPECT_EQ(rig.block.boostOffset, kBoostInitial);
  EXPECT_EQ(rig.block.reactiveRampState, 0.0);
}

// InitRideThroughBlock leaves normalMode at 0. The first UpdateRideThrough on a new controller
// sets it to 1 with rideThroughMode 0, even before any settings refresh.
TEST(RideThroughReferences, FirstFastUpdateSetsNormalMode) {
  testing::InProcessController controller;
  RideThroughBlock &block = *controller->rideThrough;
  ASSERT_EQ(block.normalMode, 0);
  UpdateRideThrough(block, *controller->sequenceFilter, *controller->currentControl,
                    *controller->powerControl, *controller->sequencer, processWideValues);
  EXPECT_EQ(block.normalMode, 1);
  EXPECT_EQ(block.rideThroughMode, 0);
}

}  // namespace
}  // namespace tarvelo

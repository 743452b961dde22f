// Voltage and frequency limits, their fault bits, the control-mode rule,
// the fault words with their masks, and the frequency stage's dependence on
// the voltage in the slow task.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>

#include "protection/protection_rig.h"
#include "support/in_process_controller.h"

namespace tarvelo {
namespace {

using testing::ProtectionRig;

// Stage 2 over-voltage trips on exactly the 100th call at 1.25 pu. Its bit then passes word 0's
// mask as 8 and raises both anyFault and the sequencer's faultFlag. The final 3000 healthy calls,
// three times the 1000-call release of frequency stage 2, still leave the detector tripped and its
// bit set.
TEST(VoltageLimits, OverVoltageStageTwoTripsOnThe100thCallAndNeverReleases) {
  ProtectionRig rig;
  // At 1.25 pu stage 2 counts, while 1.2499 pu never trips it (see the last table row). So 1.25
  // lies on the tripping side of the threshold.
  rig.Voltage(99, 1.25);
  EXPECT_EQ(rig.block.overVoltageStage2.state, 0);
  EXPECT_EQ(rig.RawBits(), 0u);
  rig.Voltage(1, 1.25);
  EXPECT_EQ(rig.block.overVoltageStage2.state, 1);
  EXPECT_EQ(rig.RawBits(), OVER_VOLTAGE_FAULT);
  // CombineFaultWords is the only step that moves raw bits into faultWord, anyFault and faultFlag.
  // Checking before this call would see the raw word alone.
  CombineFaultWords(rig.block, rig.sequencer);
  EXPECT_EQ(rig.block.faultWord[0], 8u);
  EXPECT_EQ(rig.block.anyFault, 1);
  EXPECT_EQ(rig.sequencer.faultFlag, 1);
  // These 3000 calls at 1.0 are all on the healthy side, so a releasing detector would have
  // released.
  rig.Voltage(3000, 1.0);
  EXPECT_EQ(rig.block.overVoltageStage2.state, 1);
  EXPECT_EQ(rig.RawBits(), OVER_VOLTAGE_FAULT);
}

// One row drives a constant pu for the given number of calls. expectedBits is the whole raw word
// 0, which can come from a different stage than the one named in detector.
struct VoltageCase {
  double pu;
  int calls;
  const char *detector;
  int32_t expectedState;
  uint32_t expectedBits;
};

// Gives each parameter row a readable name in the test output, such as ov1_1.2_x5000.
void PrintTo(const VoltageCase &c, std::ostream *os) {
  *os << c.detector << "_" << c.pu << "_x" << c.calls;
}

// Any name other than the four listed falls through to stage 3 under-voltage, so a misspelt name
// silently checks uv3.
const LimitDetector &VoltageDetector(const ProtectionBlock &b, const std::string &name) {
  if (name == "ov2") return b.overVoltageStage2;
  if (name == "ov1") return b.overVoltageStage1;
  if (name == "uv1") return b.underVoltageStage1;
  if (name == "uv2") return b.underVoltageStage2;
  return b.underVoltageStage3;
}

class VoltageLimitTable : public ::testing::TestWithParam<VoltageCase> {};

TEST_P(VoltageLimitTable, SinglePrecisionThresholds) {
  const VoltageCase c = GetParam();
  ProtectionRig rig;
  rig.Voltage(c.calls, c.pu);
  EXPECT_EQ(VoltageDetector(rig.block, c.detector).state, c.expectedState);
  EXPECT_EQ(rig.RawBits(), c.expectedBits);
}

// The 1.2 and 0.9 rows use doubles that sit on the healthy side of their single-precision
// thresholds, 1.2000000476837158 and 0.8999999761581421. So 5000 calls change nothing, while the
// float values themselves trip. ov1 needs 1100 calls and uv1 needs 300 (299 still reads 0). At
// 0.7, uv2 stays 0 while uv1 sets the shared under-voltage bit. At 1.2499 the bit comes from ov1,
// not ov2.
INSTANTIATE_TEST_SUITE_P(
    Rows, VoltageLimitTable,
    ::testing::Values(VoltageCase{1.2, 5000, "ov1", 0, 0},  // below 1.2000000476837158
                      VoltageCase{0.9, 5000, "uv1", 0, 0},  // above 0.8999999761581421
                      VoltageCase{0.8999, 299, "uv1", 0, 0},
                      VoltageCase{0.8999, 300, "uv1", 1, UNDER_VOLTAGE_FAULT},
                      VoltageCase{1.2000000476837158, 1099, "ov1", 0, 0},
                      VoltageCase{1.2000000476837158, 1100, "ov1", 1, OVER_VOLTAGE_FAULT},
                      VoltageCase{0.699999988079071, 300, "uv2", 1, UNDER_VOLTAGE_FAULT},
                      VoltageCase{0.7, 5000, "uv2", 0, UNDER_VOLTAGE_FAULT},  // stage 1 trips
                      VoltageCase{0.5, 300, "uv3", 1, UNDER_VOLTAGE_FAULT},
                      VoltageCase{1.2499, 5000, "ov2", 0, OVER_VOLTAGE_FAULT}));  // stage 1 trips

// A single call at 0.9 pu zeroes the uv1 count after 250 sag calls. The trip then needs a fresh
// run of 300: the 299th call leaves state 0 and the 300th trips.
TEST(VoltageLimits, OneHealthyCallRestartsTheUnderVoltageCount) {
  ProtectionRig rig;
  rig.Voltage(250, 0.8999);
  rig.Voltage(1, 0.9);
  EXPECT_EQ(rig.block.underVoltageStage1.count, 0u);
  rig.Voltage(299, 0.8999);
  EXPECT_EQ(rig.block.underVoltageStage1.state, 0);
  rig.Voltage(1, 0.8999);
  EXPECT_EQ(rig.block.underVoltageStage1.state, 1);
}

// Over-frequency stage 2 trips on the 15th call at 51.0 Hz. It releases only after 1000
// consecutive calls below 50.9 Hz, and release also clears its raw bit.
TEST(FrequencyLimits, StageTwoTripsAfter15AndReleasesAfter1000Below509) {
  ProtectionRig rig;
  rig.dispatch.activePowerDemand = -100.0;  // stage 2 acts for either sign
  rig.Frequency(14, 51.0);
  EXPECT_EQ(rig.block.overFrequencyStage2.state, 0);
  rig.Frequency(1, 51.0);
  EXPECT_EQ(rig.block.overFrequencyStage2.state, 1);
  EXPECT_EQ(rig.RawBits(), OVER_FREQUENCY_FAULT);
  // These 600 release calls are thrown away by the next call at the band edge.
  rig.Frequency(600, 50.0);
  rig.Frequency(1, 50.9);  // the band edge restarts the release count
  EXPECT_EQ(rig.block.overFrequencyStage2.count, 0u);
  // After the restart, 999 calls are one short of the release count, so the state is still 1.
  rig.Frequency(999, 50.0);
  EXPECT_EQ(rig.block.overFrequencyStage2.state, 1);
  rig.Frequency(1, 50.0);
  EXPECT_EQ(rig.block.overFrequencyStage2.state, 0);
  EXPECT_EQ(rig.RawBits(), 0u);
}

// A positive demand with a positive d reference does not stop stage 2 under-frequency: 15 calls at
// 48 Hz trip it and set its bit.
TEST(FrequencyLimits, UnderFrequencyStageTwoActsForEitherSign) {
  ProtectionRig rig;
  rig.dispatch.activePowerDemand = 100.0;
  rig.currentControl.currentLoopD.reference = 50.0;
  rig.Frequency(15, 48.0);
  EXPECT_EQ(rig.block.underFrequencyStage2.state, 1);
  EXPECT_EQ(rig.RawBits(), UNDER_FREQUENCY_FAULT);
}

// overState and underState are the stage-1 states after the 10th call, and bits is raw word 0 at
// that moment.
struct StageOneCase {
  const char *name;
  double hz;
  double activePowerDemand;
  double dReference;
  int32_t overState, underState;
  uint32_t bits;
};

void PrintTo(const StageOneCase &c, std::ostream *os) { *os << c.name; }

class StageOneTable : public ::testing::TestWithParam<StageOneCase> {};

// Stage 1 trips on the 10th call: 9 calls leave both states at 0. The loop then runs on to call 40
// so that a held stage is seen to stay held, not merely to be delayed.
TEST_P(StageOneTable, DirectionRules) {
  const StageOneCase c = GetParam();
  ProtectionRig rig;
  rig.dispatch.activePowerDemand = c.activePowerDemand;
  rig.currentControl.currentLoopD.reference = c.dReference;
  rig.Frequency(9, c.hz);
  EXPECT_EQ(rig.block.overFrequencyStage1.state, 0);
  EXPECT_EQ(rig.block.underFrequencyStage1.state, 0);
  // Calls 10 through 40 add one call each. The row's expected states and bits are checked only on
  // call 10.
  for (int call = 10; call <= 40; ++call) {
    rig.Frequency(1, c.hz);
    if (call == 10) {
      EXPECT_EQ(rig.block.overFrequencyStage1.state, c.overState);
      EXPECT_EQ(rig.block.underFrequencyStage1.state, c.underState);
      EXPECT_EQ(rig.RawBits(), c.bits);
    }
    // A held stage never shows as tripped after its call.
    if (c.overState == 0) {
      // ASSERT ends the row at the first call that breaks the hold, and the streamed call number
      // names that call.
      ASSERT_EQ(rig.block.overFrequencyStage1.state, 0) << call;
    }
    if (c.underState == 0) {
      ASSERT_EQ(rig.block.underFrequencyStage1.state, 0) << call;
    }
  }
}

// The fault bit needs demand of the stage's own sign: positive demand for over-frequency, negative
// for under. Zero or opposite demand trips the state without a bit. A negative d reference holds
// the over stage at 0 and a positive one holds the under stage. A negative reference does not hold
// the under stage.
INSTANTIATE_TEST_SUITE_P(
    Rows, StageOneTable,
    ::testing::Values(
        StageOneCase{"OverPositiveDemand", 50.6, 100.0, 0.0, 1, 0, OVER_FREQUENCY_FAULT},
        StageOneCase{"OverZeroDemandTripsWithoutBit", 50.6, 0.0, 0.0, 1, 0, 0},
        StageOneCase{"OverNegativeDemandTripsWithoutBit", 50.6, -100.0, 0.0, 1, 0, 0},
        StageOneCase{"OverHeldByNegativeReference", 50.6, 100.0, -1.0, 0, 0, 0},
        StageOneCase{"UnderNegativeDemand", 48.4, -100.0, 0.0, 0, 1, UNDER_FREQUENCY_FAULT},
        StageOneCase{"UnderZeroDemandTripsWithoutBit", 48.4, 0.0, 0.0, 0, 1, 0},
        StageOneCase{"UnderHeldByPositiveReference", 48.4, -100.0, 1.0, 0, 0, 0},
        StageOneCase{"UnderNotHeldByNegativeReference", 48.4, -100.0, -1.0, 0, 1,
                     UNDER_FREQUENCY_FAULT}));

TEST(FrequencyLimits, HeldStageKeepsCounting) {
  // The hold writes the state only: the count runs on under it.
  ProtectionRig over;
  over.dispatch.activePowerDemand = 100.0;
  over.currentControl.currentLoopD.reference = -1.0;
  over.Frequency(5, 50.6);
  // Five calls give a count of 5 although the state stays 0. Both directions use the reference
  // sign that holds them in the stage-one table.
  EXPECT_EQ(over.block.overFrequencyStage1.count, 5u);
  ProtectionRig under;
  under.dispatch.activePowerDemand = -100.0;
  under.currentControl.currentLoopD.reference = 1.0;
  under.Frequency(5, 48.4);
  EXPECT_EQ(under.block.underFrequencyStage1.count, 5u);
}

// In control mode 1 the detectors trip as usual: uv1 and uv2 after 300 calls at 0.6, and
// over-frequency stage 2 after 15 calls at 51.5. No raw bit is written, so CombineFaultWords
// leaves anyFault and faultFlag at 0.
TEST(ProtectionMode, ModeOneTripsDetectorsWithoutFaultBits) {
  ProtectionRig rig;
  rig.currentControl.controlMode = 1;
  rig.dispatch.activePowerDemand = 100.0;
  rig.Voltage(300, 0.6);
  rig.Frequency(15, 51.5);
  EXPECT_EQ(rig.block.underVoltageStage1.state, 1);
  EXPECT_EQ(rig.block.underVoltageStage2.state, 1);
  EXPECT_EQ(rig.block.overFrequencyStage2.state, 1);
  EXPECT_EQ(rig.RawBits(), 0u);
  CombineFaultWords(rig.block, rig.sequencer);
  EXPECT_EQ(rig.block.anyFault, 0);
  EXPECT_EQ(rig.sequencer.faultFlag, 0);
  // Back to mode 0: the bits follow the still-tripped detectors.
  rig.currentControl.controlMode = 0;
  // One voltage call in mode 0 is enough to set the bit of an already-tripped detector; the count
  // is not run again.
  rig.Voltage(1, 0.6);
  EXPECT_EQ(rig.RawBits(), UNDER_VOLTAGE_FAULT);
  rig.Frequency(1, 51.5);
  EXPECT_EQ(rig.RawBits(), UNDER_VOLTAGE_FAULT | OVER_FREQUENCY_FAULT);
  CombineFaultWords(rig.block, rig.sequencer);
  // The under-voltage and over-frequency bits pass word 0's mask as 16 and 32.
  EXPECT_EQ(rig.block.faultWord[0], 16u | 32u);
  EXPECT_EQ(rig.sequencer.faultFlag, 1);
  // And mode 1 again clears them at the next call of their operation.
  rig.currentControl.controlMode = 1;
  rig.Voltage(1, 0.6);
  // Only the voltage check ran, so only its bit is cleared. The over-frequency bit stays until
  // CheckFrequencyLimits runs in mode 1.
  EXPECT_EQ(rig.RawBits(), OVER_FREQUENCY_FAULT);
}

// Puts raw into rawFaultWord[word] alone; masked is the faultWord value expected for that word.
struct MaskCase {
  int word;
  uint32_t raw;
  uint32_t masked;
};

void PrintTo(const MaskCase &c, std::ostream *os) { *os << "word" << c.word << "_" << c.raw; }

class FaultMaskTable : public ::testing::TestWithParam<MaskCase> {};

// faultFlag and anyFault start at 1, so a 0 afterwards shows they are rewritten from the masked
// words, not OR-ed into. The other nine words must stay 0.
TEST_P(FaultMaskTable, MaskedWordsAndFlag) {
  const MaskCase c = GetParam();
  ProtectionRig rig;
  rig.sequencer.faultFlag = 1;  // recomputed, not kept
  rig.block.anyFault = 1;
  rig.block.rawFaultWord[c.word] = c.raw;
  CombineFaultWords(rig.block, rig.sequencer);
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(rig.block.faultWord[k], k == c.word ? c.masked : 0u) << k;
  }
  const int32_t expected = c.masked != 0 ? 1 : 0;
  EXPECT_EQ(rig.block.anyFault, expected);
  EXPECT_EQ(rig.sequencer.faultFlag, expected);
}

// Word 0 passes 0x78 but not 0x10000. Word 1 passes 0x4 but not 0x8. Word 2 keeps 0x0F40 of 0xFFFF
// and word 4 keeps 0x337F of all ones. Words 3, 5, 6 and 7 drop every bit tried. Word 8 passes
// 0x1000 but not 0x2000, and word 9 passes 0x20 but not 0x40.
INSTANTIATE_TEST_SUITE_P(Rows, FaultMaskTable,
                         ::testing::Values(MaskCase{0, 0x78, 0x78}, MaskCase{0, 0x10000, 0},
                                           MaskCase{1, 0x0008, 0}, MaskCase{1, 0x0004, 0x0004},
                                           MaskCase{2, 0xFFFF, 0x0F40}, MaskCase{3, 0x0100, 0},
                                           MaskCase{4, 0xFFFFFFFF, 0x337F}, MaskCase{5, 0x0008, 0},
                                           MaskCase{6, 0xFFFF, 0}, MaskCase{7, 0xFFFF, 0},
                                           MaskCase{8, 0x2000, 0}, MaskCase{8, 0x1000, 0x1000},
                                           MaskCase{9, 0x0040, 0}, MaskCase{9, 0x0020, 0x0020}));

// The slow task runs the frequency stage only while voltagePu is above 0.5.
struct SlowTaskRig {
  // A whole controller, so the slow task reads the ride-through voltage and the PLL frequency from
  // its own blocks.
  testing::InProcessController controller;
  // Each pass rewrites the voltage, the frequency and the phase before RunSlowTask. Every pass
  // therefore runs as the slow-task phase, whatever the previous call left there.
  void RunSlowTasks(int count, double pu, double hz) {
    for (int i = 0; i < count; ++i) {
      controller->rideThrough->voltagePu = pu;
      controller->pll->frequency = hz;
      *controller->phase200 = SLOW_TASK_PHASE;
      RunSlowTask(*controller);
    }
  }
  // Read-only view of the controller's protection block for the checks.
  const ProtectionBlock &Protection() { return *controller->protection; }
};

TEST(FrequencyLimits, FrozenWhileVoltageAtOrBelowHalf) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 0.5 pu itself, a lower value and NaN all fail the above-0.5 test. Over 30 calls at 52 Hz, the
  // stage's count, value and state stay at 0.
  for (double pu : {0.5, 0.3, nan}) {
    SlowTaskRig rig;
    rig.RunSlowTasks(30, pu, 52.0);
    EXPECT_EQ(rig.Protection().overFrequencyStage2.count, 0u) << pu;
    EXPECT_EQ(rig.Protection().overFrequencyStage2.value, 0.0) << pu;
    EXPECT_EQ(rig.Protection().overFrequencyStage2.state, 0) << pu;
  }
  SlowTaskRig rig;
  // Just above 0.5 the stage runs and trips on the 15th call, as in the rig-based test.
  rig.RunSlowTasks(15, 0.5000001, 52.0);
  EXPECT_EQ(rig.Protection().overFrequencyStage2.state, 1);
  EXPECT_EQ(rig.Protection().rawFaultWord[0] & OVER_FREQUENCY_FAULT, OVER_FREQUENCY_FAULT);
  // A trip present when the voltage falls stays, with its bit.
  rig.RunSlowTasks(2000, 0.4, 50.0);
  EXPECT_EQ(rig.Protection().overFrequencyStage2.state, 1);
  EXPECT_EQ(rig.Protection().rawFaultWord[0] & OVER_FREQUENCY_FAULT, OVER_FREQUENCY_FAULT);
}

}  // namespace
}  // namespace tarvelo

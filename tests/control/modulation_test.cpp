// Modulation output: the gate on the enables and the protection detectors,
// the three-phase conversion and the clamp.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "frame/controller.h"

namespace tarvelo {
namespace {

// Default flags carry the current-control bit, so the enables alone do not block a run.
struct ModulationRig {
  ModulationBlock modulation{};
  CurrentControlBlock currentControl{};
  EnableFlags flags{CURRENT_CONTROL_ENABLE};
  ProtectionBlock protection{};
  DispatchBlock dispatch{};

  ModulationRig() {
    InitCurrentControlBlock(currentControl);
    InitProtectionBlock(protection);
  }
  // Writes the alpha-beta-zero input directly, without going through the frame transforms.
  void SetModulationVoltage(double alpha, double beta, double zero) {
    currentControl.modulationPark.alphaBetaZero[0] = alpha;
    currentControl.modulationPark.alphaBetaZero[1] = beta;
    currentControl.modulationPark.alphaBetaZero[2] = zero;
  }
  void Run() {
    UpdateModulation(modulation, currentControl, flags, protection, dispatch.activePowerDemand);
  }
  // True only when all three phase references and all three modulation inputs are exactly zero,
  // which is what a blocked call writes.
  bool Blocked() const {
    return modulation.phaseReference[0] == 0.0 && modulation.phaseReference[1] == 0.0 &&
           modulation.phaseReference[2] == 0.0 && modulation.modulationInput[0] == 0.0 &&
           modulation.modulationInput[1] == 0.0 && modulation.modulationInput[2] == 0.0;
  }
};

TEST(Modulation, BlockedWhileNeitherControlRuns) {
  // The expectation uses only the two enable bits: a mask is expected to block exactly when it
  // shares neither of them.
  for (uint32_t bits : std::initializer_list<uint32_t>{0u, VOLTAGE_CONTROL_ENABLE,
                                                       CURRENT_CONTROL_ENABLE, 1u | 8u}) {
    ModulationRig rig;
    rig.flags.bits = bits;
    rig.SetModulationVoltage(0.3, -0.2, 0.01);
    rig.Run();
    const bool expectBlocked = (bits & (VOLTAGE_CONTROL_ENABLE | CURRENT_CONTROL_ENABLE)) == 0;
    EXPECT_EQ(rig.Blocked(), expectBlocked) << "bits " << bits;
  }
}

// One table row: the detector to trip, the active power demand, and whether tripping that detector
// is expected to block.
struct GateCase {
  const char *detector;
  double activePowerDemand;
  bool blocked;
};

// gtest calls this to print a parameter in failure output, so a failing row names its detector and
// demand.
void PrintTo(const GateCase &c, std::ostream *os) {
  *os << c.detector << "_demand" << c.activePowerDemand;
}

// Returns the named detector by reference. Any name not listed, including a misspelt one, falls
// through to underVoltageStage3.
LimitDetector &Detector(ProtectionBlock &p, const std::string &name) {
  if (name == "overFrequencyStage2") return p.overFrequencyStage2;
  if (name == "overFrequencyStage1") return p.overFrequencyStage1;
  if (name == "underFrequencyStage1") return p.underFrequencyStage1;
  if (name == "underFrequencyStage2") return p.underFrequencyStage2;
  if (name == "overVoltageStage2") return p.overVoltageStage2;
  if (name == "overVoltageStage1") return p.overVoltageStage1;
  if (name == "underVoltageStage1") return p.underVoltageStage1;
  if (name == "underVoltageStage2") return p.underVoltageStage2;
  return p.underVoltageStage3;
}

class ModulationGateTable : public ::testing::TestWithParam<GateCase> {};

TEST_P(ModulationGateTable, TrippedDetectorBlocks) {
  const GateCase c = GetParam();
  // Each row is checked under either enable bit, so the gate must not depend on which control
  // runs.
  for (uint32_t bits : {VOLTAGE_CONTROL_ENABLE, CURRENT_CONTROL_ENABLE}) {
    ModulationRig rig;
    rig.flags.bits = bits;
    rig.SetModulationVoltage(0.3, -0.2, 0.0);
    rig.dispatch.activePowerDemand = c.activePowerDemand;
    Detector(rig.protection, c.detector).state = 1;
    rig.Run();
    EXPECT_EQ(rig.Blocked(), c.blocked) << "bits " << bits;
    // Only a state of exactly 1 counts as tripped.
    Detector(rig.protection, c.detector).state = 2;
    rig.Run();
    EXPECT_FALSE(rig.Blocked());
  }
}

// In these rows, stage-2 frequency detectors and every voltage detector block at every demand
// shown. Over-frequency stage 1 blocks only at demand 1.0, under-frequency stage 1 only at -1.0,
// and both pass at 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, ModulationGateTable,
    ::testing::Values(
        GateCase{"overFrequencyStage2", -1.0, true}, GateCase{"overFrequencyStage2", 0.0, true},
        GateCase{"overFrequencyStage1", 0.0, false}, GateCase{"overFrequencyStage1", -1.0, false},
        GateCase{"overFrequencyStage1", 1.0, true}, GateCase{"underFrequencyStage1", 0.0, false},
        GateCase{"underFrequencyStage1", 1.0, false}, GateCase{"underFrequencyStage1", -1.0, true},
        GateCase{"underFrequencyStage2", 1.0, true}, GateCase{"underFrequencyStage2", 0.0, true},
        GateCase{"overVoltageStage2", 0.0, true}, GateCase{"overVoltageStage1", 0.0, true},
        GateCase{"underVoltageStage1", 0.0, true}, GateCase{"underVoltageStage2", 0.0, true},
        GateCase{"underVoltageStage3", 0.0, true}));

// With nothing tripped, the modulation input is a plain copy of the alpha-beta-zero voltage.
TEST(Modulation, NoDetectorTrippedPassesTheVoltageThrough) {
  ModulationRig rig;
  rig.SetModulationVoltage(0.3, -0.2, 0.01);
  rig.Run();
  EXPECT_EQ(rig.modulation.modulationInput[0], 0.3);
  EXPECT_EQ(rig.modulation.modulationInput[1], -0.2);
  EXPECT_EQ(rig.modulation.modulationInput[2], 0.01);
}

struct ConversionCase {
  double alpha, beta, zero;
  double a, b, c;
};

void PrintTo(const ConversionCase &c, std::ostream *os) {
  *os << c.alpha << "_" << c.beta << "_" << c.zero;
}

class ModulationConversionTable : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ModulationConversionTable, ExactReferences) {
  const ConversionCase c = GetParam();
  ModulationRig rig;
  rig.SetModulationVoltage(c.alpha, c.beta, c.zero);
  rig.Run();
  EXPECT_EQ(rig.modulation.phaseReference[0], c.a);
  EXPECT_EQ(rig.modulation.phaseReference[1], c.b);
  EXPECT_EQ(rig.modulation.phaseReference[2], c.c);
}

// Traced rows: alpha 0.5 gives x = 0.5 * 2 * 0.8165 = 0.8165 on phase a and -x/2 on b and c. Alpha
// 1.0 gives x = 1.633, clamped to 1.0 on a, while b and c stay at -0.8165. Zero 2.0 gives 2.309 on
// every phase, clamped to 1.0.
INSTANTIATE_TEST_SUITE_P(
    Rows, ModulationConversionTable,
    ::testing::Values(
        ConversionCase{0.5, 0, 0, 0.8164966106414795, -0.40824830532073975, -0.40824830532073975},
        ConversionCase{1.0, 0, 0, 1.0, -0.8164966106414795, -0.8164966106414795},
        ConversionCase{-1.0, 0, 0, -1.0, 0.8164966106414795, 0.8164966106414795},
        ConversionCase{0, 0, 2.0, 1.0, 1.0, 1.0},
        ConversionCase{0, 0, -0.5, -0.5773502588272095, -0.5773502588272095, -0.5773502588272095}));

TEST(Modulation, ConversionGrouping) {
  // Values whose rounding differs between groupings.
  const double alpha = 0.1234567, beta = -0.3456789, zero = 0.0123457;
  ModulationRig rig;
  rig.SetModulationVoltage(alpha, beta, zero);
  rig.Run();
  // EXPECT_EQ compares bit for bit, so the expectation repeats the grouping: a = z + x, b = (y -
  // x/2) + z, c = z - (x/2 + y).
  const double z = zero * 2 * 0.5773502588272095;
  const double x = alpha * 2 * 0.8164966106414795;
  const double y = beta * 2 * 0.8164966106414795 * 0.8660254;
  EXPECT_EQ(rig.modulation.phaseReference[0], z + x);
  EXPECT_EQ(rig.modulation.phaseReference[1], (y - x * 0.5) + z);
  EXPECT_EQ(rig.modulation.phaseReference[2], z - (x * 0.5 + y));
}

// One rig is reused across the whole sweep, so any state carried between calls is exercised too.
// Alpha and beta step across -3 to 3 with zero at 0.2, and every phase reference must stay within
// [-1, 1].
TEST(Modulation, ReferencesNeverLeaveUnitRange) {
  ModulationRig rig;
  for (double alpha = -3.0; alpha <= 3.0; alpha += 0.37) {
    for (double beta = -3.0; beta <= 3.0; beta += 0.41) {
      rig.SetModulationVoltage(alpha, beta, 0.2);
      rig.Run();
      for (double r : rig.modulation.phaseReference) {
        ASSERT_LE(r, 1.0);
        ASSERT_GE(r, -1.0);
      }
    }
  }
}

}  // namespace
}  // namespace tarvelo

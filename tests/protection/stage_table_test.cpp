// The public table of protection stages (include/tarvelo/fault_bits.h), which
// the docs, summaries and plots read, against the protection block the
// controller initialises: a stage changed on one side only fails here.
#include <gtest/gtest.h>

#include <string>

#include "protection/protection.h"
#include "tarvelo/fault_bits.h"

namespace tarvelo {
namespace {

// Compares each of the nine table rows with the detector at the same index in detectors.
// Threshold, release margin and trip ticks must equal the detector's threshold, hysteresis and the
// block's tripCount entry, so the array order must follow the table's.
TEST(ProtectionStageTable, MatchesTheControllersDetectors) {
  ProtectionBlock block{};
  InitProtectionBlock(block);
  struct Detector {
    const LimitDetector *detector;
    int tripIndex;
  };
  // In the table's order.
  const Detector detectors[9] = {
      {&block.overVoltageStage2, TRIP_OVER_VOLTAGE_2},
      {&block.overVoltageStage1, TRIP_OVER_VOLTAGE_1},
      {&block.underVoltageStage1, TRIP_UNDER_VOLTAGE_1},
      {&block.underVoltageStage2, TRIP_UNDER_VOLTAGE_2},
      {&block.underVoltageStage3, TRIP_UNDER_VOLTAGE_3},
      {&block.overFrequencyStage2, TRIP_OVER_FREQUENCY_2},
      {&block.overFrequencyStage1, TRIP_OVER_FREQUENCY_1},
      {&block.underFrequencyStage1, TRIP_UNDER_FREQUENCY_1},
      {&block.underFrequencyStage2, TRIP_UNDER_FREQUENCY_2},
  };
  for (int k = 0; k < 9; ++k) {
    const ProtectionStage &stage = kProtectionStages[static_cast<std::size_t>(k)];
    SCOPED_TRACE(stage.name);
    // EXPECT_EQ compares exactly, so a stage must hold the same rounded value on both sides.
    EXPECT_EQ(stage.threshold, detectors[k].detector->threshold);
    EXPECT_EQ(stage.releaseMargin, detectors[k].detector->hysteresis);
    EXPECT_EQ(static_cast<double>(stage.tripTicks), block.tripCount[detectors[k].tripIndex]);
  }
  // One release count is checked for all stages; the table has no per-stage release value.
  EXPECT_EQ(static_cast<double>(kReleaseTicks), RELEASE_COUNT);
}

// The first four entries of kFaultBits must be the controller's four fault constants, in this
// order. Each stage's faultBit must then follow its quantity and direction: 8 for over-voltage, 16
// under-voltage, 32 over-frequency and 64 under-frequency.
TEST(ProtectionStageTable, FaultBitsAreTheControllers) {
  EXPECT_EQ(kFaultBits[0].value, static_cast<int>(OVER_VOLTAGE_FAULT));
  EXPECT_EQ(kFaultBits[1].value, static_cast<int>(UNDER_VOLTAGE_FAULT));
  EXPECT_EQ(kFaultBits[2].value, static_cast<int>(OVER_FREQUENCY_FAULT));
  EXPECT_EQ(kFaultBits[3].value, static_cast<int>(UNDER_FREQUENCY_FAULT));
  for (const ProtectionStage &stage : kProtectionStages) {
    // Any quantity other than voltage_pu is treated as frequency here.
    const bool voltage = std::string(stage.quantity) == "voltage_pu";
    const int expected = voltage ? (stage.over ? 8 : 16) : (stage.over ? 32 : 64);
    EXPECT_EQ(stage.faultBit, expected) << stage.name;
  }
}

}  // namespace
}  // namespace tarvelo

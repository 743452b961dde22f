// The debounced limit detector and the initial detector settings.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "protection/protection_rig.h"

namespace tarvelo {
namespace {

// Nine detectors are checked for threshold, hysteresis, cleared state and count, and for the trip
// count at their TRIP_ index. The voltage thresholds of 1.2, 0.9 and 0.7 show their
// single-precision rounding widened to double.
TEST(ProtectionSettings, InitialDetectorsAndMasks) {
  ProtectionBlock block{};
  InitProtectionBlock(block);
  struct Row {
    const LimitDetector *detector;
    double threshold, hysteresis;
    int tripIndex;
    double tripCount;
  };
  const Row rows[] = {
      {&block.overVoltageStage2, 1.25, 5.0, TRIP_OVER_VOLTAGE_2, 100},
      {&block.overVoltageStage1, 1.2000000476837158, 5.0, TRIP_OVER_VOLTAGE_1, 1100},
      {&block.underVoltageStage1, 0.8999999761581421, 5.0, TRIP_UNDER_VOLTAGE_1, 300},
      {&block.underVoltageStage2, 0.699999988079071, 5.0, TRIP_UNDER_VOLTAGE_2, 300},
      {&block.underVoltageStage3, 0.5, 5.0, TRIP_UNDER_VOLTAGE_3, 300},
      {&block.overFrequencyStage2, 51.0, 0.1, TRIP_OVER_FREQUENCY_2, 15},
      {&block.overFrequencyStage1, 50.5, 0.1, TRIP_OVER_FREQUENCY_1, 10},
      {&block.underFrequencyStage1, 48.5, 0.1, TRIP_UNDER_FREQUENCY_1, 10},
      {&block.underFrequencyStage2, 48.0, 0.1, TRIP_UNDER_FREQUENCY_2, 15},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(row.detector->threshold, row.threshold);
    EXPECT_EQ(row.detector->hysteresis, row.hysteresis);
    EXPECT_EQ(row.detector->state, 0);
    EXPECT_EQ(row.detector->count, 0u);
    EXPECT_EQ(block.tripCount[row.tripIndex], row.tripCount) << row.threshold;
  }
  // Trip counts in the stated order: five voltage stages, then frequency.
  const double order[9] = {100, 1100, 300, 300, 300, 15, 10, 10, 15};
  // Indices 0 to 8 hold the trip counts in this order.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(block.tripCount[k], order[k]) << k;
  // The ten fault masks are compared word by word.
  const uint32_t masks[10] = {0xFFFF, 0xE4F7, 0x0F40, 0x0CF0, 0x337F,
                              0x0007, 0x0000, 0x0000, 0x1FFF, 0x003F};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(block.faultMask[k], masks[k]) << k;
  EXPECT_EQ(block.anyFault, 0);
}

// Each row gives the starting state, the inputs stepped in order, the trip count, and the final
// state and count expected.
struct DetectorCase {
  const char *name;
  DetectorKind kind;
  int32_t state;
  std::vector<double> values;
  double tripCount;
  int32_t expectedState;
  uint32_t expectedCount;
};

void PrintTo(const DetectorCase &c, std::ostream *os) { *os << c.name; }

class DetectorTable : public ::testing::TestWithParam<DetectorCase> {};

// Threshold 10, hysteresis 1.
TEST_P(DetectorTable, StateAndCount) {
  const DetectorCase c = GetParam();
  // Fields in order: value 0, the row's state, threshold 10, hysteresis 1, count 0. After the
  // steps, value holds the last input.
  LimitDetector detector{0.0, c.state, 10.0, 1.0, 0};
  for (double v : c.values) StepLimitDetector(detector, c.kind, v, c.tripCount);
  EXPECT_EQ(detector.state, c.expectedState);
  EXPECT_EQ(detector.count, c.expectedCount);
  EXPECT_EQ(detector.value, c.values.back());
}

// n copies of v.
std::vector<double> Repeat(double v, int n) { return std::vector<double>(n, v); }

// a followed by b.
std::vector<double> Join(std::vector<double> a, const std::vector<double> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A value equal to the threshold counts as over or under. A trip needs tripCount consecutive hits
// and resets count to 0; a break in the run restarts the count. Release needs 1000 consecutive
// values strictly beyond threshold ∓ hysteresis (below 9 or above 11), whatever the trip count. A
// value on the band edge resets the release count. An unknown state of 3 is reset to 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, DetectorTable,
    ::testing::Values(
        DetectorCase{"OverTripsOnTheTthCall", DetectorKind::OVER, 0, Repeat(10.0, 3), 3, 1, 0},
        DetectorCase{"OverOneShort", DetectorKind::OVER, 0, Repeat(10.0, 2), 3, 0, 2},
        DetectorCase{
            "OverBrokenRunRestarts", DetectorKind::OVER, 0, {10, 10, 9.99, 10, 10}, 3, 0, 2},
        DetectorCase{"UnderTripsAtThreshold", DetectorKind::UNDER, 0, Repeat(10.0, 3), 3, 1, 0},
        DetectorCase{"UnderIgnoresAbove", DetectorKind::UNDER, 0, Repeat(10.01, 5), 3, 0, 0},
        DetectorCase{"OverReleasesAfter1000", DetectorKind::OVER, 1, Repeat(8.99, 1000), 3, 0, 0},
        DetectorCase{"OverStillTrippedAfter999", DetectorKind::OVER, 1, Repeat(8.99, 999), 3, 1,
                     999},
        DetectorCase{"OverReleaseExcludesBandEdge", DetectorKind::OVER, 1,
                     Join(Repeat(8.99, 500), {9.0}), 3, 1, 0},
        DetectorCase{"UnderReleasesAbove11", DetectorKind::UNDER, 1, Repeat(11.01, 1000), 3, 0, 0},
        DetectorCase{"UnderReleaseExcludesBandEdge", DetectorKind::UNDER, 1,
                     Join(Repeat(11.01, 999), {11.0}), 3, 1, 0},
        DetectorCase{"InvalidStateReset", DetectorKind::OVER, 3, {50.0}, 3, 0, 0}));

// With count at its maximum, one more release step leaves count unchanged rather than wrapping to
// 0. The detector stays tripped.
TEST(LimitDetector, CountStopsAtItsMaximum) {
  LimitDetector detector{0.0, 1, 10.0, 1.0, 4294967295u};
  StepLimitDetector(detector, DetectorKind::OVER, 0.0, 3);
  // Read as signed the saturated count is -1: below the release count.
  EXPECT_EQ(detector.count, 4294967295u);
  EXPECT_EQ(detector.state, 1);
}

}  // namespace
}  // namespace tarvelo

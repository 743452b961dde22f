// Cycle statistics: the window that follows the loop frequency, the window
// handover, the DC-link reciprocal and the RMS values with their mean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "frame/controller_harness.h"
#include "measure/measurement.h"
#include "measure/pll.h"

namespace tarvelo::testing {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// N = trunc(3000 / f + 0.5), with f outside 40 .. 65 Hz replaced by 50 Hz.
TEST(StatisticsWindow, LengthFollowsTheClampedFrequency) {
  struct Case {
    double frequency;
    int32_t length;
  };
  const Case cases[] =
      {
          {0.0, 60},     {39.9, 60},  {39.999999, 60}, {40.0, 75}, {50.0, 60},
          {49.0, 61},    {51.0, 59},  {65.0, 46},      {65.1, 60}, {-50.0, 60},
          {kInf, 60},    {-kInf, 60}, {47.0, 64},  // 63.83 + 0.5 = 64.33: truncated, not rounded up
          {60.0, 50},                              // 50.5 exactly: truncated to 50
          {48.0, 63},                              // 62.5 + 0.5 = 63 exactly
          {48.0001, 62},
      };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frequency);
    MeasurementBlock m{};
    PllBlock pll{};
    pll.frequency = c.frequency;
    UpdateStatisticsWindow(m, pll);
    EXPECT_EQ(m.windowLength, c.length);
    EXPECT_EQ(m.inverseWindowLength, 1.0 / c.length);
  }
}

// A frequency that is not a number passes both range tests; 3000 / NaN is not
// a number and its conversion gives the x86 integer indefinite.
TEST(StatisticsWindow, FrequencyThatIsNotANumberGivesTheIntegerIndefinite) {
  for (double f :
       {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()}) {
    MeasurementBlock m{};
    PllBlock pll{};
    pll.frequency = f;
    UpdateStatisticsWindow(m, pll);
    EXPECT_EQ(m.windowLength, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(m.inverseWindowLength, -1.0 / 2147483648.0);
    // Every sample count is at least that length: each sample is a window.
    m.gridLineVoltage[0] = 3.0;
    m.sampleCount = 7;
    AccumulateLineStatistics(m);
    EXPECT_EQ(m.sampleCount, 0);
    EXPECT_EQ(m.windowSumSquares[0], 9.0);
  }
}

TEST(StatisticsWindow, FirstFastTaskFormsAOneSampleWindowThenWindowsOfSixty) {
  // Loop gains 0 hold the frequency at 50 Hz whatever the grid does.
  double parameters[TARVELO_PARAMETER_COUNT];
  std::copy(kDefaultParameterVector.begin(), kDefaultParameterVector.end(), parameters);
  parameters[10] = 0.0;
  parameters[11] = 0.0;
  InProcessController controller(parameters);
  double in[TARVELO_INPUT_COUNT] = {};
  double out[TARVELO_OUTPUT_COUNT];
  in[0] = 0.1;
  in[1] = -0.03;
  in[2] = -0.07;
  const MeasurementBlock &m = *controller->measurement;
  for (int k = 0; k < 4; ++k) controller.Step(in, out);
  const double ab = (0.1 - -0.03) * 2000.0;
  const double bc = (-0.03 - -0.07) * 2000.0;
  const double ca = (-0.07 - 0.1) * 2000.0;
  EXPECT_EQ(m.windowSumSquares[0], ab * ab);
  EXPECT_EQ(m.windowSumSquares[1], bc * bc);
  EXPECT_EQ(m.windowSumSquares[2], ca * ca);
  for (double s : m.sumSquares) EXPECT_EQ(s, 0.0);
  EXPECT_EQ(m.sampleCount, 0);
  // The loop had not run yet: frequency 0 counts as 50 Hz.
  EXPECT_EQ(m.windowLength, 60);

  // The next window closes after 60 more fast tasks (360 steps), not before.
  in[0] = 0.05;  // a different sample, so the handover is visible
  in[1] = 0.0;
  in[2] = -0.05;
  for (int k = 0; k < 59 * 6; ++k) controller.Step(in, out);
  EXPECT_EQ(m.sampleCount, 59);
  EXPECT_EQ(m.windowSumSquares[0], ab * ab);
  for (int k = 0; k < 6; ++k) controller.Step(in, out);
  EXPECT_EQ(m.sampleCount, 0);
  double expected = 0.0;
  for (int k = 0; k < 60; ++k) expected += 100.0 * 100.0;
  EXPECT_EQ(m.windowSumSquares[0], expected);
}

TEST(StatisticsWindow, ShorterWindowClosesAnOpenWindowAtTheNextSample) {
  MeasurementBlock m{};
  m.windowLength = 60;
  m.gridLineVoltage[1] = 2.0;
  for (int k = 0; k < 50; ++k) AccumulateLineStatistics(m);
  EXPECT_EQ(m.sampleCount, 50);
  PllBlock pll{};
  pll.frequency = 65.0;
  UpdateStatisticsWindow(m, pll);
  EXPECT_EQ(m.windowLength, 46);
  EXPECT_EQ(m.sampleCount, 50);  // setting the length hands nothing over
  AccumulateLineStatistics(m);
  EXPECT_EQ(m.sampleCount, 0);
  EXPECT_EQ(m.windowSumSquares[1], 51 * 4.0);
}

TEST(DcLinkReciprocal, FloorsAtFiftyVolts) {
  struct Case {
    double voltage;
    double inverse;
  };
  const Case cases[] = {
      {50.0, 0.02},    {50.0001, 1.0 / 50.0001},
      {49.9999, 0.02}, {0.0, 0.02},
      {-1100.0, 0.02}, {1100.0, 1.0 / 1100.0},
      {kInf, 0.0},     {std::numeric_limits<double>::quiet_NaN(), 0.02},
  };
  for (const Case &c : cases) {
    MeasurementBlock m{};
    m.dcLinkVoltage = c.voltage;
    AccumulateLineStatistics(m);
    EXPECT_EQ(m.inverseDcLinkVoltage, c.inverse) << c.voltage;
  }
}

// A constant V over a window of 64 samples (1/64 is exact): each RMS is |V|
// and the mean is the three summed, times 0.3333333, which is V x 0.9999999
// as computed, not V.
TEST(LineVoltageRms, ConstantVoltageGivesItsMagnitudeAndTheMeanUsesTheSevenDigitThird) {
  for (double v : {100.0, -250.0, 563.25}) {
    SCOPED_TRACE(v);
    MeasurementBlock m{};
    PllBlock pll{};
    pll.frequency = 3000.0 / 64.0;  // 46.875 Hz: N = trunc(64 + 0.5) = 64
    UpdateStatisticsWindow(m, pll);
    ASSERT_EQ(m.windowLength, 64);
    for (double &line : m.gridLineVoltage) line = v;
    for (int k = 0; k < 64; ++k) AccumulateLineStatistics(m);
    ASSERT_EQ(m.sampleCount, 0);
    ComputeLineVoltageRms(m);
    for (double rms : m.lineVoltageRms) EXPECT_EQ(rms, std::fabs(v));
    const double a = std::fabs(v);
    EXPECT_EQ(m.meanLineVoltageRms, (a + a + a) * 0.3333333);
    EXPECT_NEAR(m.meanLineVoltageRms, a * 0.9999999, a * 1e-15);
    EXPECT_NE(m.meanLineVoltageRms, a);
    EXPECT_EQ(m.inverseMeanLineVoltageRms, 1.0 / m.meanLineVoltageRms);
  }
}

// The sum starts with element 1: with 2^53, 1 and 1, adding element 1 and
// element 0 first loses both ones; adding the two ones first would keep 2.
TEST(LineVoltageRms, MeanSumsElementOneThenZeroThenTwo) {
  MeasurementBlock m{};
  const double big = 9007199254740992.0;  // 2^53
  m.windowSumSquares[0] = 1.0;
  m.windowSumSquares[1] = big * big;
  m.windowSumSquares[2] = 1.0;
  m.inverseWindowLength = 1.0;
  ComputeLineVoltageRms(m);
  EXPECT_EQ(m.lineVoltageRms[1], big);
  EXPECT_EQ(m.meanLineVoltageRms, big * 0.3333333);
  EXPECT_NE(m.meanLineVoltageRms, (big + 2.0) * 0.3333333);
}

TEST(LineVoltageRms, UsesTheCurrentWindowLengthEvenForAWindowClosedUnderAnother) {
  MeasurementBlock m{};
  m.windowSumSquares[0] = 60.0 * 400.0 * 400.0;
  m.inverseWindowLength = 1.0 / 46.0;
  ComputeLineVoltageRms(m);
  EXPECT_EQ(m.lineVoltageRms[0], std::sqrt(60.0 * 400.0 * 400.0 * (1.0 / 46.0)));
}

TEST(LineVoltageRms, ZeroMeanGivesAnInfiniteReciprocal) {
  InProcessController controller;
  double in[TARVELO_INPUT_COUNT] = {};
  double out[TARVELO_OUTPUT_COUNT];
  for (int k = 0; k < 100; ++k) controller.Step(in, out);
  EXPECT_EQ(controller->measurement->inverseMeanLineVoltageRms, 0.0);  // no slow task yet
  controller.Step(in, out);                                            // step 100: first slow task
  EXPECT_EQ(controller->measurement->meanLineVoltageRms, 0.0);
  EXPECT_EQ(controller->measurement->inverseMeanLineVoltageRms, kInf);
}

}  // namespace
}  // namespace tarvelo::testing

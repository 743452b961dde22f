// The loop, the statistics and the sequence filters on synthetic grids fed
// step by step, every 50 us, as a host feeds them.
//
// Tolerances come from the filter pair's response at 0.0003 s: at 50 Hz the
// positive-sequence estimate has gain 0.99968 and lags by 0.073 degrees, and
// lets 3.2e-4 of a negative sequence through; at 49 Hz it passes a positive
// sequence only. The single-precision partial sums add noise of about 1e-4 V.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "frame/controller_harness.h"
#include "measure/measurement.h"
#include "measure/pll.h"
#include "measure/sequence_filter.h"

namespace tarvelo::testing {
namespace {

constexpr double kStep = 0.00005;  // s
constexpr double kDegree = std::numbers::pi / 180.0;

double Wrap(double angle) { return std::remainder(angle, 2.0 * std::numbers::pi); }

// Steps a controller on the grid for `seconds`, calling `observe` after every
// step from `from` seconds on with the step index.
void Drive(ConverterController &controller, const SyntheticGrid &grid, double seconds, double from,
           const std::function<void(int step, double time)> &observe, double step = kStep,
           double modeSelector = 2.0) {
  double in[TARVELO_INPUT_COUNT] = {};
  double out[TARVELO_OUTPUT_COUNT];
  uint32_t storage[TARVELO_STORAGE_WORDS] = {};
  in[21] = modeSelector;
  const int steps = static_cast<int>(seconds / step);
  for (int k = 0; k < steps; ++k) {
    const double time = k * step;
    grid.Fill(time, in);
    StepController(controller, in, out, 0, storage);
    if (time >= from) observe(k, time);
  }
}

bool FastTaskRan(int step) { return step % 6 == 3; }
bool SlowTaskRan(int step) { return step % 200 == 100; }

TEST(GridLock, BalancedGridLocksAtFiftyHertzWithTheVectorMagnitudeOnD) {
  ResetProcessWideValues();
  InProcessController controller;
  const SyntheticGrid grid;  // 690 V, 50 Hz
  const double U = 690.0;
  const double magnitude = std::numbers::sqrt3 * U;  // 1195.1 V
  int fastTasks = 0;
  int slowTasks = 0;
  const PllBlock &pll = *controller->pll;
  const MeasurementBlock &m = *controller->measurement;
  Drive(*controller, grid, 4.0, 3.0, [&](int k, double time) {
    if (FastTaskRan(k)) {
      ++fastTasks;
      EXPECT_NEAR(pll.frequency, 50.0, 1e-3) << time;
      // The estimate's gain of 0.99968 keeps d within 0.05 % of the magnitude.
      EXPECT_NEAR(pll.loopPark.dqZero[0], magnitude, 1e-3 * magnitude) << time;
      EXPECT_NEAR(pll.loopPark.dqZero[1], 0.0, 0.05) << time;
      // theta leads the line-voltage vector by 90 degrees, that is phase a by
      // 120; the shifted pair (29.7 degrees back) follows the cosine of phase
      // a, 0.3 degrees ahead less the estimate's 0.073 degrees of lag.
      const double phaseA = 2.0 * std::numbers::pi * 50.0 * time;
      EXPECT_NEAR(Wrap(pll.theta - phaseA), 119.927 * kDegree, 0.01 * kDegree) << time;
      const double lead = Wrap(std::atan2(-pll.cosThetaShifted, pll.sinThetaShifted) - phaseA);
      EXPECT_NEAR(lead, 0.227 * kDegree, 0.01 * kDegree) << time;
    }
    if (SlowTaskRan(k)) {
      ++slowTasks;
      // A window of 60 samples spans 0.9 of a period: each line RMS lies
      // between 0.9465 U and 1.0508 U depending on where its window starts,
      // while the mean of the three stays between 0.99930 U and 0.99934 U.
      for (double rms : m.lineVoltageRms) {
        EXPECT_GE(rms, 0.946 * U) << time;
        EXPECT_LE(rms, 1.051 * U) << time;
      }
      EXPECT_NEAR(m.meanLineVoltageRms, 0.9993 * U, 0.0001 * U) << time;
      EXPECT_EQ(m.windowLength, 60);
    }
  });
  EXPECT_GT(fastTasks, 3000);
  EXPECT_GT(slowTasks, 90);
}

TEST(GridLock, ForeignFrequencySettlesAtThatFrequency) {
  for (double f : {49.0, 51.0}) {
    SCOPED_TRACE(f);
    ResetProcessWideValues();
    InProcessController controller;
    SyntheticGrid grid;
    grid.frequency = f;
    const PllBlock &pll = *controller->pll;
    // The loop's slow pole takes about 0.3 s per e-fold; 4 s leave no trace
    // of the 1 Hz pull-in.
    Drive(*controller, grid, 4.5, 4.0, [&](int k, double time) {
      if (FastTaskRan(k)) {
        EXPECT_NEAR(pll.frequency, f, 5e-3) << time;
        EXPECT_NEAR(pll.loopController.integrator, f - 50.0, 5e-3) << time;
      }
    });
  }
}

// The loop assumes 0.0003 s per update; updated every 1/3000 s it turns its
// angle 0.9 times as far per hertz, so a 50 Hz grid reads as 50 / 0.9 Hz.
TEST(GridLock, UpdatePeriodThatDisagreesWithTheSampleTimeLocksToFiftyFiveHertz) {
  ResetProcessWideValues();
  InProcessController controller;
  const SyntheticGrid grid;
  const PllBlock &pll = *controller->pll;
  const double hostStep = 1.0 / 18000.0;  // six steps per update: 1/3000 s
  Drive(
      *controller, grid, 5.0, 4.5,
      [&](int k, double time) {
        if (FastTaskRan(k)) {
          EXPECT_NEAR(pll.frequency, 50.0 / 0.9, 5e-3) << time;
        }
      },
      hostStep);
  EXPECT_NEAR(pll.frequency, 55.56, 0.005);
}

// A negative sequence of 20 % reaches the loop attenuated to 3.2e-4 of its
// size, a 100 Hz ripple of 0.08 V on q: about 6e-5 rad on the angle and
// 0.002 Hz on the frequency.
TEST(GridLock, NegativeSequenceDoesNotMoveTheLockPoint) {
  struct Sample {
    double theta, frequency, d;
  };
  std::vector<Sample> runs[2];
  for (int run = 0; run < 2; ++run) {
    ResetProcessWideValues();
    InProcessController controller;
    SyntheticGrid grid;
    grid.negativeLineRms = run == 0 ? 0.0 : 138.0;
    grid.negativePhase = 0.7;
    const PllBlock &pll = *controller->pll;
    Drive(*controller, grid, 3.5, 3.0, [&](int k, double) {
      if (FastTaskRan(k)) runs[run].push_back({pll.theta, pll.frequency, pll.loopPark.dqZero[0]});
    });
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  ASSERT_FALSE(runs[0].empty());
  for (size_t n = 0; n < runs[0].size(); ++n) {
    EXPECT_NEAR(Wrap(runs[1][n].theta - runs[0][n].theta), 0.0, 1e-3) << n;
    EXPECT_NEAR(runs[1][n].frequency, 50.0, 0.01) << n;
    EXPECT_NEAR(runs[1][n].d, runs[0][n].d, 1e-3 * runs[0][n].d) << n;
  }
}

// Both cells, locked to the positive sequence, report the magnitudes of the
// two line-voltage vectors: sqrt(3) x the line RMS of each sequence. The angle
// error of 0.073 degrees costs 1e-6 of the magnitude; the allowance of 0.2 %
// of the positive magnitude covers the loop's ripple many times over.
TEST(GridLock, SequenceCellsSeparateThePositiveAndNegativeMagnitudes) {
  struct Case {
    double positive, negative, phase, modeSelector;
  };
  const Case cases[] = {
      {690.0, 138.0, 0.7, 2.0},
      {690.0, 0.0, 0.0, 2.0},
      {552.0, 207.0, -2.0, 2.0},
      {690.0, 138.0, 0.7, 0.0},  // control mode 1: both cells at 0.01
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.positive << " V + " << c.negative << " V, mode selector " << c.modeSelector);
    ResetProcessWideValues();
    InProcessController controller;
    SyntheticGrid grid;
    grid.lineRms = c.positive;
    grid.negativeLineRms = c.negative;
    grid.negativePhase = c.phase;
    const SequenceFilterBlock &block = *controller->sequenceFilter;
    const double positive = std::numbers::sqrt3 * c.positive;
    const double negative = std::numbers::sqrt3 * c.negative;
    const double tolerance = 2e-3 * positive;
    Drive(
        *controller, grid, 3.2, 3.0,
        [&](int k, double time) {
          if (!FastTaskRan(k)) return;
          for (const DecouplingCell *cell : {&block.rideThroughCell, &block.controlCell}) {
            EXPECT_NEAR(cell->posSeqD, positive, tolerance) << time;
            EXPECT_NEAR(cell->posSeqQ, 0.0, tolerance) << time;
            EXPECT_NEAR(std::hypot(cell->negSeqD, cell->negSeqQ), negative, tolerance) << time;
          }
        },
        kStep, c.modeSelector);
    EXPECT_EQ(controller->currentControl->controlMode, c.modeSelector == 2.0 ? 0 : 1);
  }
}

}  // namespace
}  // namespace tarvelo::testing

// One absurdly large but finite sample (a host's bad solver step) must not
// stop the controller for good. The float partial sums of the phase-locked
// loop's filters and the sums of squared line voltages would otherwise turn
// it into an infinity that, one sample later, becomes a not-a-number the
// filters keep for ever. Values within the ranges are unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "measure/measurement.h"
#include "measure/pll.h"
#include "support/process_state.h"
#include "support/reference_run.h"
#include "support/synthetic_grid.h"

namespace tarvelo::testing {
namespace {

constexpr double kFloatMax = std::numeric_limits<float>::max();
constexpr double kDoubleMax = std::numeric_limits<double>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();

BiquadFilter BandPassAtRest() {
  PllBlock pll;
  InitPllBlock(pll);
  return pll.alphaBandPass;
}

TEST(AbsurdSample, FilterPartialSumsStopAtTheLargestFloat) {
  struct Case {
    const char *name;
    double input;
    double expectedOutput;  // of the first step from rest: b0 x, rounded
  };
  const Case cases[] = {
      {"ordinary input", 1.0, 0.044912200421094894},
      {"largest input within the float range", 7.0e39,
       RoundToSingle(0.044912200421094894 * 7.0e39)},
      {"input beyond the float range", 1.0e40, kFloatMax},
      {"negative input beyond the float range", -1.0e300, -kFloatMax},
      {"infinite input passes as before", kInf, kInf},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BiquadFilter f = BandPassAtRest();
    EXPECT_EQ(Bits(StepBiquad(f, c.input)), Bits(c.expectedOutput));
  }
}

TEST(AbsurdSample, FilterRecoversFromASampleBeyondTheFloatRange) {
  BiquadFilter f = BandPassAtRest();
  StepBiquad(f, 1.0e40);
  double y = 0.0;
  for (int n = 0; n < 4000; ++n) {
    y = StepBiquad(f, 0.0);
    ASSERT_TRUE(std::isfinite(y)) << n;
  }
  EXPECT_LT(std::fabs(y), 1.0);
}

TEST(AbsurdSample, SumOfSquaresStopsAtTheLargestDouble) {
  struct Case {
    const char *name;
    double sumBefore;
    double voltage;
    double expectedSum;
  };
  const Case cases[] = {
      {"ordinary voltage", 4.0, 3.0, 13.0},
      {"square beyond the range", 0.0, 1.0e200, kDoubleMax},
      {"sum beyond the range", kDoubleMax, 1.0e154, kDoubleMax},
      {"infinite voltage passes as before", 0.0, kInf, kInf},
      {"infinite sum stays infinite", kInf, 1.0, kInf},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MeasurementBlock m{};
    m.windowLength = 60;
    m.sumSquares[1] = c.sumBefore;
    m.gridLineVoltage[1] = c.voltage;
    AccumulateLineStatistics(m);
    EXPECT_EQ(Bits(m.sumSquares[1]), Bits(c.expectedSum));
  }
}

// The whole controller in connected operation with ride-through on: one
// fast task sees an absurd grid phase voltage, then the grid is normal
// again. The second case hits the controller during the lock-out after a
// sag, when the pre-fault filter of the ride-through references runs.
TEST(AbsurdSample, ControllerRecoversFromOneAbsurdSample) {
  struct Case {
    const char *name;
    double sample;  // InputVector element 0
    bool sagFirst;
  };
  const Case cases[] = {
      {"beyond the float range", 1.0e36, false},
      {"square beyond the double range, during the lock-out", 1.0e152, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ResetProcessWideValues();
    InProcessController controller;
    GridInputs grid;
    grid.mode = 2.0;
    RunOnGrid(controller, grid, 100000);
    ASSERT_EQ(controller->sequencer->state, STATE_RUNNING);
    if (c.sagFirst) {
      GridInputs sag = grid;
      sag.amplitude *= 0.5;
      RunOnGrid(controller, sag, 2000);
      RunOnGrid(controller, grid, 4000);
      ASSERT_EQ(controller->rideThrough->lockoutTimer.state, 1);
    }
    for (int n = 0; n < 6; ++n) {  // one fast task
      double in[TARVELO_INPUT_COUNT] = {};
      grid.Fill(controller.Steps(), in);
      in[0] = c.sample;
      controller.Step(in);
    }
    RunOnGrid(controller, grid, 100000);
    for (int k = 0; k < TARVELO_OUTPUT_COUNT; ++k) {
      EXPECT_TRUE(std::isfinite(controller.Outputs()[k])) << "output " << k;
    }
    EXPECT_TRUE(std::isfinite(controller->pll->frequency));
    EXPECT_TRUE(std::isfinite(controller->rideThrough->preFaultReactiveFiltered));
    EXPECT_TRUE(std::isfinite(controller->currentControl->currentLoopQ.integrator));
  }
}

}  // namespace
}  // namespace tarvelo::testing

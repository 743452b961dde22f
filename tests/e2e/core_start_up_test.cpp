// The same open-loop start, driven through the core so the state machine,
// the enables and the modulation voltage can be read at every step.
#include <gtest/gtest.h>

#include <cmath>

#include "shared/process_wide_values.h"
#include "support/grid_inputs.h"
#include "support/in_process_controller.h"
#include "support/start_up_timeline.h"

namespace tarvelo {
namespace {

using testing::ExpectedStartState;
using testing::InProcessController;
using testing::OpenLoopHost;

// Runs 66000 steps of the open-loop start, checking the sequencer state on each slow tick and the
// enable bits and modulation voltage on each fast step.
TEST(CoreStartUp, StatesEnablesAndModulationConversion) {
  // Both start-up values are process-wide, so they are reset for this run not to depend on earlier
  // tests in the process.
  processWideValues.startupCallCount = 0;
  processWideValues.startupWindowActive = 0;
  InProcessController controller;
  ASSERT_TRUE(controller.Ok());
  OpenLoopHost host;
  int64_t tick = 0;
  int64_t conversionChecks = 0;
  while (controller.Steps() < 66000) {
    const int64_t step = controller.Steps();
    const auto &out = controller.Step(host.Inputs(step));
    const int32_t state = controller->sequencer->state;
    // Slow ticks fall on steps 100, 300, 500 and so on, so tick 1 is step 100 and tick 10 is step
    // 1900.
    if (step % 200 == 100) {
      ++tick;
      ASSERT_EQ(state, ExpectedStartState(tick)) << "tick " << tick;
    }
    if (!testing::IsFastStep(step)) continue;
    const uint32_t bits = controller->enableFlags->bits;
    // States 6 and 7 run voltage control, state 8 current control, and every other state leaves
    // both loops off.
    const uint32_t expectedBits = (state == 6 || state == 7) ? VOLTAGE_CONTROL_ENABLE
                                  : state == 8               ? CURRENT_CONTROL_ENABLE
                                                             : 0u;
    ASSERT_EQ(bits, expectedBits) << "step " << step;
    const double *m = controller->currentControl->modulationPark.alphaBetaZero;
    const double *ref = controller->modulation->phaseReference;
    if (bits == 0) {
      ASSERT_EQ(ref[0], 0.0);
      ASSERT_EQ(ref[1], 0.0);
      ASSERT_EQ(ref[2], 0.0);
      continue;
    }
    // The stated conversion and clamp of the alpha-beta-zero modulation
    // voltage, which reaches the outputs unchanged.
    const double z = m[2] * 2 * 0.5773502588272095;
    const double x = m[0] * 2 * 0.8164966106414795;
    const double y = m[1] * 2 * 0.8164966106414795 * 0.8660254;
    // Worked example: m = {0.5, 0, 0} gives x = 0.8164966 and y = z = 0, so the phases are
    // 0.8164966, -0.4082483 and -0.4082483.
    const double expected[3] = {z + x, (y - x * 0.5) + z, z - (x * 0.5 + y)};
    for (int k = 0; k < 3; ++k) {
      // Each phase is clamped to [-1, 1]: 1.3 is expected as 1 and -1.3 as -1.
      const double clamped = expected[k] > 1 ? 1 : expected[k] < -1 ? -1 : expected[k];
      // Compared exactly, not within a tolerance, so the expression above must keep its order of
      // operations.
      ASSERT_EQ(ref[k], clamped) << "step " << step << " phase " << k;
      ASSERT_EQ(out[k], clamped);
    }
    ++conversionChecks;
  }
  // More than 5000 checked fast steps make sure the conversion checks did not pass vacuously.
  EXPECT_GT(conversionChecks, 5000);
  EXPECT_EQ(controller->auxSequence->state, AUX_CONNECTED);
  EXPECT_EQ(controller->currentControl->controlMode, 0);
  EXPECT_EQ(controller->rideThrough->enabled, 1);
}

}  // namespace
}  // namespace tarvelo

namespace tarvelo {
namespace {

// Current control reads the grid voltage d/q that the previous fast task
// left: the grid frame is updated after the loops.
TEST(CoreStartUp, CurrentControlUsesGridFrameOfPreviousFastTask) {
  processWideValues.startupCallCount = STARTUP_WINDOW_CALLS;
  processWideValues.startupWindowActive = 0;
  testing::InProcessController controller;
  testing::OpenLoopHost host;
  // Runs until 600 steps past slow tick 312, where the machine must be in state 8 with current
  // control running.
  while (controller.Steps() < testing::SlowTickStep(312) + 600) {
    controller.Step(host.Inputs(controller.Steps()));
  }
  ASSERT_EQ(controller->sequencer->state, 8);
  while (!testing::IsFastStep(controller.Steps())) {
    controller.Step(host.Inputs(controller.Steps()));
  }
  const CurrentControlBlock &cc = *controller->currentControl;
  const double previousGridD = cc.gridVoltagePark.dqZero[0];
  const double previousGridQ = cc.gridVoltagePark.dqZero[1];
  host.voltagePu = 0.7;  // a step of the grid voltage on this fast task
  controller.Step(host.Inputs(controller.Steps()));
  // The grid frame of this step has already seen the sag, so an expectation built on the values
  // from before it shows which frame current control read.
  ASSERT_LT(cc.gridVoltagePark.dqZero[0], 0.8 * previousGridD);
  const double *current = cc.converterCurrentPark.dqZero;
  const double *reference = cc.referencePark.dqZero;
  const double inverseDc = controller->measurement->inverseDcLinkVoltage;
  // The feed-forward blends 0.005 of the previous grid d with 0.995 of the reference, then adds
  // the loop output less the q current times the decoupling reactance, all scaled by the inverse
  // DC-link voltage.
  const double expectedD =
      (((1 - 0.995) * previousGridD + reference[0] * 0.995) * 0.5773502588272095 +
       (cc.currentLoopD.output - current[1] * cc.decouplingReactance)) *
      inverseDc;
  const double expectedQ =
      (((1 - 0.995) * previousGridQ + reference[1] * 0.995) * 0.5773502588272095 +
       (cc.decouplingReactance * current[0] + cc.currentLoopQ.output)) *
      inverseDc;
  EXPECT_EQ(cc.modulationPark.dqZero[0], expectedD);
  EXPECT_EQ(cc.modulationPark.dqZero[1], expectedQ);
}

}  // namespace
}  // namespace tarvelo

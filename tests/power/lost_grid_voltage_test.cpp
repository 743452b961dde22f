// A grid whose voltage is exactly 0 for a whole statistics window makes the
// reciprocal of the mean line voltage infinite. The power loops must still
// hand finite current commands to the current control, or one lost-grid
// event would leave not-a-number in the current loops' integrators for good.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "control/enable_flags.h"
#include "measure/measurement.h"
#include "power/dispatch.h"
#include "power/power_control.h"
#include "ridethrough/ride_through.h"
#include "support/process_state.h"
#include "support/reference_run.h"
#include "support/synthetic_grid.h"

namespace tarvelo::testing {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct PowerCase {
  const char *name;
  double inverseVoltage;      // 1/V
  double activeLoopOutput;    // W, held loop output (ride-through freezes the loops)
  double reactiveLoopOutput;  // var
  double demand;              // kW and kvar: -0 keeps a negative zero sum
  double expectedActive;      // A
  double expectedReactive;    // A
};

// The loops are frozen (ride-through mode), so each command is the held
// loop output plus the ramped reference (the demand, here 0 or -0), times
// the reciprocal voltage.
const PowerCase kCases[] = {
    {"zero power, lost grid", kInf, 0.0, 0.0, 0.0, 0.0, -0.0},
    {"negative zero power, lost grid", kInf, -0.0, -0.0, -0.0, -0.0, 0.0},
    {"positive power, lost grid", kInf, 5.0, 5.0, 0.0, 3125.0, -2625.0},
    {"negative power, lost grid", kInf, -5.0, -5.0, 0.0, -3125.0, 2625.0},
    {"zero power, 690 V", 1.0 / 690.0, 0.0, 0.0, 0.0, 0.0, -0.0},
    {"negative zero power, 690 V", 1.0 / 690.0, -0.0, -0.0, -0.0, -0.0, 0.0},
    {"rated power, 690 V", 1.0 / 690.0, 1725000.0, 1725000.0, 0.0, 1725000.0 * (1.0 / 690.0),
     -(1725000.0 * (1.0 / 690.0))},
};

TEST(LostGridVoltage, CurrentCommandsFromPowerAreFiniteAtAnInfiniteReciprocal) {
  for (const PowerCase &c : kCases) {
    SCOPED_TRACE(c.name);
    PowerControlBlock block;
    InitPowerControlBlock(block);
    EnableFlags flags{CURRENT_CONTROL_ENABLE};
    DispatchBlock dispatch{};
    dispatch.activePowerDemand = c.demand;
    dispatch.reactivePowerDemand = c.demand;
    MeasurementBlock measurement{};
    measurement.inverseMeanLineVoltageRms = c.inverseVoltage;
    RideThroughBlock rideThrough{};
    rideThrough.rideThroughMode = 1;
    block.activePowerLoop.output = c.activeLoopOutput;
    block.reactivePowerLoop.output = c.reactiveLoopOutput;
    UpdatePowerControl(block, flags, dispatch, measurement, rideThrough);
    // Compared bit for bit: the sign of a zero command is kept.
    EXPECT_EQ(Bits(block.activeCurrentCommand), Bits(c.expectedActive))
        << block.activeCurrentCommand;
    EXPECT_EQ(Bits(block.reactiveCurrentCommand), Bits(c.expectedReactive))
        << block.reactiveCurrentCommand;
  }
}

// The whole controller: connected in normal operation, the grid voltage
// drops to 0 for half a second and returns. Afterwards every output and
// every current-loop state must be a number again.
TEST(LostGridVoltage, ControllerRecoversWhenTheGridReturns) {
  for (const double mode : {1.0, 2.0}) {
    SCOPED_TRACE(mode == 2.0 ? "ride-through on" : "ride-through off");
    ResetProcessWideValues();
    InProcessController controller;
    GridInputs grid;
    grid.mode = mode;
    RunOnGrid(controller, grid, 100000);  // 5 s: well into connected operation
    ASSERT_EQ(controller->sequencer->state, STATE_RUNNING);
    GridInputs lost = grid;
    lost.amplitude = 0.0;
    RunOnGrid(controller, lost, 10000);
    ASSERT_TRUE(std::isinf(controller->measurement->inverseMeanLineVoltageRms));
    RunOnGrid(controller, grid, 20000);
    ASSERT_EQ(controller->sequencer->state, STATE_RUNNING);
    for (int k = 0; k < TARVELO_OUTPUT_COUNT; ++k) {
      EXPECT_TRUE(std::isfinite(controller.Outputs()[k])) << "output " << k;
    }
    const CurrentControlBlock &cc = *controller->currentControl;
    for (const PiController *loop : {&cc.currentLoopD, &cc.currentLoopQ, &cc.currentLoopZero}) {
      EXPECT_TRUE(std::isfinite(loop->integrator));
      EXPECT_TRUE(std::isfinite(loop->output));
    }
    const RideThroughBlock &rt = *controller->rideThrough;
    EXPECT_TRUE(std::isfinite(rt.reactiveRef));
    EXPECT_TRUE(std::isfinite(rt.preFaultActiveFiltered));
    EXPECT_TRUE(std::isfinite(rt.preFaultReactiveFiltered));
  }
}

}  // namespace
}  // namespace tarvelo::testing

// The input vector into the blocks: scaling, the run command and the mode
// selector, including values that are not numbers or out of integer range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "frame/controller_harness.h"
#include "sequence/sequencer.h"
#include "support/reference_run.h"

namespace tarvelo::testing {
namespace {

// These provide inputs that are not finite. Element 17 must treat both NaN signs as no run
// command, and element 21 must ignore all of them.
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Elements 0 to 2 are set to 1, 0, 0, so the line voltages are differences × 2000: (1-0)·2000 =
// 2000, 0 and (0-1)·2000 = -2000. The converter side gives 0.75·2000 = 1500, -1250 and -250.
// Currents are scaled by 50000, the DC link by 2000 and demands by 1725, while measured powers
// pass unscaled. The other elements get distinct values 0.001·(k+1).
TEST(InputScaling, EveryElementReachesItsFieldInItsUnit) {
  InProcessController controller;
  double in[TARVELO_INPUT_COUNT];
  for (int k = 0; k < TARVELO_INPUT_COUNT; ++k) in[k] = 0.001 * (k + 1);
  in[0] = 1.0;
  in[1] = 0.0;
  in[2] = 0.0;
  in[6] = 0.25;
  in[7] = -0.5;
  in[8] = 0.125;
  ScaleInputs(*controller, in);
  const MeasurementBlock &m = *controller->measurement;
  const double grid[3] = {2000.0, 0.0, -2000.0};
  const double converter[3] = {(0.25 - -0.5) * 2000.0, (-0.5 - 0.125) * 2000.0,
                               (0.125 - 0.25) * 2000.0};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(m.gridLineVoltage[k], grid[k]) << k;
    EXPECT_EQ(m.gridLineVoltageCopy[k], grid[k]) << k;
    EXPECT_EQ(m.converterLineVoltage[k], converter[k]) << k;
    EXPECT_EQ(m.converterCurrent[k], in[9 + k] * 50000.0) << k;
  }
  EXPECT_EQ(m.dcLinkVoltage, in[12] * 2000.0);
  EXPECT_EQ(controller->powerControl->measuredActivePower, in[15]);
  EXPECT_EQ(controller->powerControl->measuredReactivePower, in[16]);
  EXPECT_EQ(controller->dispatch->activePowerDemand, in[18] * 1725.0);
  EXPECT_EQ(controller->dispatch->reactivePowerDemand, in[19] * 1725.0);

  // A demand of exactly 1 gives exactly 1725, which shows the factor without rounding noise.
  in[18] = 1.0;
  ScaleInputs(*controller, in);
  EXPECT_EQ(controller->dispatch->activePowerDemand, 1725.0);
}

// plain and noisy differ only in elements 3, 4, 5, 13, 14 and 20, which are NaN in noisy. Any NaN
// reaching a block would change its bytes.
TEST(InputScaling, UnusedElementsChangeNoBlock) {
  InProcessController plain;
  InProcessController noisy;
  double in[TARVELO_INPUT_COUNT] = {0.1,   -0.05, -0.05, 0, 0,   0,  0.1, -0.05, -0.05, 0.01, 0.02,
                                    -0.03, 0.5,   0,     0, 100, 50, 1,   0.5,   0.1,   0,    2};
  ScaleInputs(*plain, in);
  for (int k : {3, 4, 5, 13, 14, 20}) in[k] = kNaN;
  ScaleInputs(*noisy, in);
  EXPECT_EQ(std::memcmp(plain->measurement, noisy->measurement, sizeof(MeasurementBlock)), 0);
  EXPECT_EQ(std::memcmp(plain->dispatch, noisy->dispatch, sizeof(DispatchBlock)), 0);
  EXPECT_EQ(plain->sequencer->commandBits, noisy->sequencer->commandBits);
  EXPECT_EQ(plain->sequencer->modeCommand, noisy->sequencer->modeCommand);
  EXPECT_TRUE(SameValue(plain->powerControl->measuredActivePower,
                        noisy->powerControl->measuredActivePower));
}

// Element 17 is truncated toward zero to a 32-bit integer: anything from 1
// up or -1 down is non-zero (beyond the range it saturates, still non-zero);
// a run command that is not a number must not start the converter.
TEST(InputScaling, RunCommandFollowsTheTruncatedValue) {
  struct Case {
    double value;
    bool set;
  };
  // Edge cases of truncation toward zero. 0.9999999999999999 and 4.9e-324, the smallest positive
  // subnormal, truncate to 0. 2147483648 and beyond saturate and stay non-zero. NaN never sets the
  // bit.
  const Case cases[] = {
      {0.0, false},
      {-0.0, false},
      {0.7, false},
      {-0.7, false},
      {0.9999999999999999, false},
      {-0.9999999999999999, false},
      {4.9e-324, false},
      {1.0, true},
      {-1.0, true},
      {1.5, true},
      {2147483647.0, true},
      {2147483647.9, true},
      {2147483648.0, true},
      {-2147483648.0, true},
      {-2147483649.0, true},
      {4294967296.0, true},
      {-4294967296.0, true},
      {1e300, true},
      {-1e300, true},
      {kInf, true},
      {-kInf, true},
      {kNaN, false},
      {-kNaN, false},
  };
  for (const Case &c : cases) {
    // Starting with all bits clear and with all bits set shows that only RUN_COMMAND changes and
    // that every other bit keeps its value.
    for (uint8_t before : {uint8_t{0}, uint8_t{0xFF}}) {
      SCOPED_TRACE(::testing::Message() << "value " << c.value << " bits before " << int(before));
      InProcessController controller;
      controller->sequencer->commandBits = before;
      double in[TARVELO_INPUT_COUNT] = {};
      in[17] = c.value;
      in[21] = 7.0;  // not a mode: leaves RIDE_THROUGH_ENABLE alone
      ScaleInputs(*controller, in);
      const uint8_t others = static_cast<uint8_t>(before & ~RUN_COMMAND);
      const uint8_t expected = static_cast<uint8_t>(others | (c.set ? RUN_COMMAND : 0));
      EXPECT_EQ(controller->sequencer->commandBits, expected);
    }
  }
}

// Only exactly 0, 1 and 2 are modes; everything else keeps the last one.
TEST(InputScaling, ModeSelectorRecognisesExactlyZeroOneAndTwo) {
  // OFF clears RIDE_THROUGH_ENABLE and sets mode 1, ON sets it and sets mode 0, and KEEP changes
  // neither. Inputs 0 and 1 both map to OFF, and only 2 maps to ON.
  enum Effect { OFF, ON, KEEP };
  struct Case {
    double value;
    Effect effect;
  };
  const Case cases[] = {
      {0.0, OFF},
      {-0.0, OFF},
      {1.0, OFF},
      {2.0, ON},
      {1.5, KEEP},
      {0.9999999999999999, KEEP},
      {2.0000000000000004, KEEP},
      {3.0, KEEP},
      {-1.0, KEEP},
      {-2.0, KEEP},
      {kInf, KEEP},
      {kNaN, KEEP},
  };
  struct Start {
    uint8_t bits;
    int32_t mode;
  };
  // The starts cover the enable bit clear and set and modes 0 and 1, so KEEP is seen to keep
  // either one.
  const Start starts[] = {
      {0, 0}, {RIDE_THROUGH_ENABLE | RUN_COMMAND, 0}, {RUN_COMMAND, 1}, {0xFF, 1}};
  for (const Case &c : cases) {
    for (const Start &start : starts) {
      SCOPED_TRACE(::testing::Message()
                   << "value " << c.value << " bits " << int(start.bits) << " mode " << start.mode);
      InProcessController controller;
      controller->sequencer->commandBits = start.bits;
      controller->sequencer->modeCommand = start.mode;
      double in[TARVELO_INPUT_COUNT] = {};
      // Matching element 17 to the starting run bit keeps the expected bits dependent only on
      // element 21.
      in[17] = (start.bits & RUN_COMMAND) ? 1.0 : 0.0;  // keeps the run bit as it was
      in[21] = c.value;
      ScaleInputs(*controller, in);
      uint8_t bits = start.bits;
      int32_t mode = start.mode;
      if (c.effect == OFF) {
        bits = static_cast<uint8_t>(bits & ~RIDE_THROUGH_ENABLE);
        mode = 1;
      } else if (c.effect == ON) {
        bits = static_cast<uint8_t>(bits | RIDE_THROUGH_ENABLE);
        mode = 0;
      }
      EXPECT_EQ(controller->sequencer->commandBits, bits);
      EXPECT_EQ(controller->sequencer->modeCommand, mode);
    }
  }
}

// Creation gives mode 0 with the enable bit clear. No input can produce that state, since input 0
// yields mode 1. A non-mode value such as 1.5 leaves it as it is, 1.0 switches it to 1, and NaN
// then keeps the 1.
TEST(InputScaling, ModeCommandIsZeroAtCreationUntilAModeArrives) {
  InProcessController controller;
  double in[TARVELO_INPUT_COUNT] = {};
  in[21] = 1.5;
  ScaleInputs(*controller, in);
  EXPECT_EQ(controller->sequencer->modeCommand, 0);
  EXPECT_EQ(controller->sequencer->commandBits & RIDE_THROUGH_ENABLE, 0);
  in[21] = 1.0;
  ScaleInputs(*controller, in);
  EXPECT_EQ(controller->sequencer->modeCommand, 1);
  in[21] = kNaN;
  ScaleInputs(*controller, in);
  EXPECT_EQ(controller->sequencer->modeCommand, 1);
}

// A task works with the inputs of its own step: the scaling happens before
// the tasks of the same step.
TEST(InputScaling, TheFastTaskSeesTheInputsOfItsOwnStep) {
  // Three steps with zero inputs come first. The fast task first runs on the fourth call, so
  // element 0 = 0.5 is present only on that call. The grid line voltages are then (0.5-0)·2000 =
  // 1000, 0 and -1000, and their squares, 1e6, 0 and 1e6, appear in the first window sums.
  InProcessController controller;
  double in[TARVELO_INPUT_COUNT] = {};
  double out[TARVELO_OUTPUT_COUNT];
  for (int k = 0; k < 3; ++k) controller.Step(in, out);
  in[0] = 0.5;  // only on the step of the first fast task
  controller.Step(in, out);
  EXPECT_EQ(controller->measurement->windowSumSquares[0], 1000.0 * 1000.0);
  EXPECT_EQ(controller->measurement->windowSumSquares[2], 1000.0 * 1000.0);
  EXPECT_EQ(controller->measurement->windowSumSquares[1], 0.0);
}

}  // namespace
}  // namespace tarvelo::testing

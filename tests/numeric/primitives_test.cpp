// The shared control primitives: PI controller, rate limiter, low-pass step
// and the four frame-transform stages with their literal constants.
#include "numeric/primitives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvelo {
namespace {

PiController MakePi(double kp, double ki, double errorLimit, double outputLimit) {
  PiController pi{};
  pi.kp = kp;
  pi.ki = ki;
  pi.errorMax = errorLimit;
  pi.errorMin = -errorLimit;
  pi.outputMax = outputLimit;
  pi.outputMin = -outputLimit;
  return pi;
}

// kp 0.3, ki 0.02, limits +-300, constant error 100: the proportional term is
// 30, the integrator grows by ki x kp x error = 0.6 per call up to 300, and
// the output reaches 300 when the integrator passes 270 (about call 450).
TEST(PiController, TabledExampleClimbsToTheLimitAndStays) {
  PiController pi = MakePi(0.3, 0.02, 1000.0, 300.0);
  pi.reference = 150.0;
  pi.feedback = 50.0;
  for (int call = 1; call <= 700; ++call) {
    RunPiController(pi);
    ASSERT_EQ(pi.error, 100.0);
    ASSERT_EQ(pi.proportional, 0.3 * 100.0);
    const double integrator = std::min(0.6 * call, 300.0);
    ASSERT_NEAR(pi.integrator, integrator, 1e-9) << call;
    ASSERT_NEAR(pi.unlimitedOutput, 30.0 + pi.integrator, 1e-12) << call;
    ASSERT_EQ(pi.output, std::min(pi.unlimitedOutput, 300.0)) << call;
    // 0.6 summed 450 times lands within rounding of 270 on either side.
    if (call > 450) {
      ASSERT_EQ(pi.output, 300.0) << call;
    }
    if (call < 450) {
      ASSERT_LT(pi.output, 300.0) << call;
    }
  }
  EXPECT_EQ(pi.integrator, 300.0);
  EXPECT_EQ(pi.unlimitedOutput, 330.0);
}

TEST(PiController, ErrorIsClampedBeforeTheGains) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double reference, feedback, error;
  };
  const Case cases[] = {
      {20000.0, 0.0, 10000.0},  {0.0, 20000.0, -10000.0}, {10000.0, 0.0, 10000.0},
      {-5.0, 9995.0, -10000.0}, {9999.5, 0.0, 9999.5},    {inf, 0.0, 10000.0},
      {0.0, inf, -10000.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.reference << " - " << c.feedback);
    PiController pi = MakePi(0.5, 0.1, 10000.0, 1e9);
    pi.reference = c.reference;
    pi.feedback = c.feedback;
    RunPiController(pi);
    EXPECT_EQ(pi.error, c.error);
    EXPECT_EQ(pi.proportional, 0.5 * c.error);
    EXPECT_EQ(pi.integrator, 0.1 * (0.5 * c.error));
  }
}

// The integrator never leaves the output limits, so the output comes off its
// limit on the first call after the error reverses.
TEST(PiController, IntegratorIsHeldWithinTheOutputLimits) {
  PiController pi = MakePi(1.0, 0.5, 1000.0, 10.0);
  pi.reference = 100.0;
  for (int k = 0; k < 100; ++k) RunPiController(pi);
  EXPECT_EQ(pi.integrator, 10.0);
  EXPECT_EQ(pi.output, 10.0);
  pi.reference = -1.0;
  RunPiController(pi);
  EXPECT_EQ(pi.integrator, 9.5);
  EXPECT_EQ(pi.output, 8.5);
  pi.reference = -100.0;
  for (int k = 0; k < 100; ++k) RunPiController(pi);
  EXPECT_EQ(pi.integrator, -10.0);
  EXPECT_EQ(pi.output, -10.0);
  EXPECT_EQ(pi.unlimitedOutput, -110.0);
}

// With crossed limits (upper below lower) the order of the two tests shows:
// the upper limit is tested first, the lower only when the upper did not
// apply.
TEST(PiController, UpperLimitIsTestedFirst) {
  // Every value strictly between -1 and 1 is above the upper limit -1 and
  // below the lower limit 1: testing the upper first gives -1.
  PiController pi = MakePi(1.0, 0.0, 1000.0, 0.0);
  pi.outputMax = -1.0;
  pi.outputMin = 1.0;
  pi.reference = 1.0;
  RunPiController(pi);
  EXPECT_EQ(pi.integrator, -1.0);  // 0 clamped by the upper limit
  EXPECT_EQ(pi.unlimitedOutput, 0.0);
  EXPECT_EQ(pi.output, -1.0);
  // Below both: only then the lower limit.
  pi.ki = 1.0;
  pi.integrator = 0.0;
  pi.reference = -5.0;
  RunPiController(pi);
  EXPECT_EQ(pi.integrator, 1.0);
  EXPECT_EQ(pi.unlimitedOutput, -4.0);
  EXPECT_EQ(pi.output, 1.0);
}

TEST(PiController, ZeroGainsOrZeroLimitsSwitchTheLoopOff) {
  struct Case {
    double kp, ki, limit;
  };
  for (const Case &c : {Case{0.0, 0.0, 100.0}, Case{2.0, 0.3, 0.0}}) {
    PiController pi = MakePi(c.kp, c.ki, 1e6, c.limit);
    for (double reference : {500.0, -3.0, 1e5}) {
      pi.reference = reference;
      RunPiController(pi);
      EXPECT_EQ(pi.output, 0.0);
    }
  }
}

TEST(RateLimit, MovesOneStepOrTakesATargetWithinOneStepExactly) {
  struct Case {
    double value, target, step, expected;
  };
  const Case cases[] = {
      {0.0, 1000.0, 0.48, 0.48},
      {0.0, 0.48, 0.48, 0.48},
      {0.0, -0.3, 0.48, -0.3},
      {0.0, -1000.0, 0.48, -0.48},
      {1.0, 0.0, 0.25, 0.75},
      {5.0, 5.0, 0.1, 5.0},
      // 0.3 - 0.1 is a little below 0.2: the target itself, not 0.1 + 0.2.
      {0.1, 0.3, 0.2, 0.3},
      {0.3, 0.1, 0.2, 0.1},
      {-2.0, -1.0, 1.0, -1.0},
      {-2.0, -0.5, 1.0, -1.0},
      // The distance equals the step, yet -0.3 + 1.2 is 0.8999999999999999:
      // the target is taken, not value plus step.
      {-0.3, 0.9, 1.2, 0.9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " -> " << c.target << " by " << c.step);
    double value = c.value;
    RateLimit(value, c.target, c.step);
    EXPECT_EQ(value, c.expected);
  }
}

TEST(LowPass, StepIsInputMinusStateTimesFactorPlusState) {
  struct Case {
    double state, input, k, expected;
  };
  const Case cases[] = {
      {0.0, 10.0, 0.1, 1.0},
      {5.0, 5.0, 0.3, 5.0},
      {1.0, 2.0, 1.0, 2.0},
      {2.0, 1.0, 0.0, 2.0},
      // (0.7 - 0.1) x 0.3 + 0.1 is 0.28; (1 - k) x state + k x input would
      // give 0.27999999999999997.
      {0.1, 0.7, 0.3, 0.28},
  };
  for (const Case &c : cases) {
    double state = c.state;
    LowPass(state, c.input, c.k);
    EXPECT_EQ(state, c.expected) << c.state << " " << c.input << " " << c.k;
  }
}

TEST(FrameTransforms, ForwardClarkeUsesTheLiteralGains) {
  struct Case {
    double abc[3];
    double alphaBetaZero[3];
  };
  const Case cases[] = {
      {{1.0, 0.0, 0.0}, {0.816496580927726, 0.0, 0.577350269189626}},
      {{0.0, 1.0, 0.0}, {-0.5 * 0.816496580927726, 0.707106781186548, 0.577350269189626}},
      {{0.0, 0.0, 1.0}, {-0.5 * 0.816496580927726, -0.707106781186548, 0.577350269189626}},
      {{1.0, 1.0, 1.0}, {0.0, 0.0, 3.0 * 0.577350269189626}},
      {{-250.0, -250.0, -250.0}, {0.0, 0.0, -750.0 * 0.577350269189626}},
      {{2.0, -1.0, -1.0}, {3.0 * 0.816496580927726, 0.0, 0.0}},
  };
  for (const Case &c : cases) {
    ClarkeStage stage{};
    for (int k = 0; k < 3; ++k) stage.abc[k] = c.abc[k];
    ForwardClarke(stage);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(stage.alphaBetaZero[k], c.alphaBetaZero[k])
          << c.abc[0] << "," << c.abc[1] << "," << c.abc[2] << " component " << k;
      EXPECT_EQ(stage.abc[k], c.abc[k]);  // the input copy stays
    }
  }
  // Literals, not computed roots: two of them differ from the roots.
  EXPECT_NE(CLARKE_BETA_GAIN, std::sqrt(0.5));
  EXPECT_NE(CLARKE_ZERO_GAIN, 1.0 / std::sqrt(3.0));
}

TEST(FrameTransforms, ParkRotatesWithSineFirstAndInverseParkUndoesIt) {
  ParkStage park{};
  park.alphaBetaZero[0] = 5.0;
  park.alphaBetaZero[1] = 10.0;
  park.alphaBetaZero[2] = -3.0;
  park.sinAngle = 0.6;
  park.cosAngle = 0.8;
  ForwardPark(park);
  EXPECT_EQ(park.dqZero[0], 0.6 * 5.0 - 0.8 * 10.0);  // d = s alpha - c beta
  EXPECT_EQ(park.dqZero[1], 0.8 * 5.0 + 0.6 * 10.0);  // q = c alpha + s beta
  EXPECT_EQ(park.dqZero[2], -3.0);

  for (double angle : {0.0, 0.3, 1.7, 3.14159, 4.5, 6.2}) {
    SCOPED_TRACE(angle);
    ParkStage forward{};
    forward.alphaBetaZero[0] = 563.0;
    forward.alphaBetaZero[1] = -217.5;
    forward.alphaBetaZero[2] = 12.25;
    forward.sinAngle = std::sin(angle);
    forward.cosAngle = std::cos(angle);
    ForwardPark(forward);
    InverseParkStage inverse{};
    for (int k = 0; k < 3; ++k) inverse.dqZero[k] = forward.dqZero[k];
    inverse.sinAngle = forward.sinAngle;
    inverse.cosAngle = forward.cosAngle;
    InversePark(inverse);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(inverse.alphaBetaZero[k], forward.alphaBetaZero[k], 1e-12 * 600.0) << k;
    }
    EXPECT_EQ(inverse.alphaBetaZero[2], 12.25);
  }
}

TEST(FrameTransforms, InverseParkFormulas) {
  InverseParkStage stage{};
  stage.dqZero[0] = 7.0;
  stage.dqZero[1] = -2.0;
  stage.dqZero[2] = 0.5;
  stage.sinAngle = 0.28;
  stage.cosAngle = 0.96;
  InversePark(stage);
  EXPECT_EQ(stage.alphaBetaZero[0], 0.28 * 7.0 + 0.96 * -2.0);  // s d + c q
  EXPECT_EQ(stage.alphaBetaZero[1], 0.28 * -2.0 - 0.96 * 7.0);  // s q - c d
  EXPECT_EQ(stage.alphaBetaZero[2], 0.5);
}

// The zero-sequence share passes through single precision: one unit of zero
// sequence gives 0.5773502588272095 on every phase, not 0.577350269189626.
TEST(FrameTransforms, InverseClarkeRoundsTheZeroShareToSinglePrecision) {
  struct Case {
    double alphaBetaZero[3];
    double abc[3];
  };
  const double h = 0.5773502588272095;
  const Case cases[] = {
      {{0.0, 0.0, 1.0}, {h, h, h}},
      {{1.0, 0.0, 0.0}, {0.816496580927726, -0.408248290463863, -0.408248290463863}},
      {{0.0, 1.0, 0.0}, {0.0, 0.707106781186548, -0.707106781186548}},
      {{2.0, -4.0, 1.0},
       {2.0 * 0.816496580927726 + h, 2.0 * -0.408248290463863 + -4.0 * 0.707106781186548 + h,
        2.0 * -0.408248290463863 - -4.0 * 0.707106781186548 + h}},
  };
  for (const Case &c : cases) {
    InverseClarkeStage stage{};
    for (int k = 0; k < 3; ++k) stage.alphaBetaZero[k] = c.alphaBetaZero[k];
    InverseClarke(stage);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(stage.abc[k], c.abc[k]) << k;
  }
  EXPECT_NE(h, 0.577350269189626);

  // A balanced set (no zero sequence) goes there and back to rounding.
  ClarkeStage forward{};
  forward.abc[0] = 400.0;
  forward.abc[1] = -150.0;
  forward.abc[2] = -250.0;
  ForwardClarke(forward);
  InverseClarkeStage back{};
  for (int k = 0; k < 3; ++k) back.alphaBetaZero[k] = forward.alphaBetaZero[k];
  InverseClarke(back);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(back.abc[k], forward.abc[k], 1e-10);
}

}  // namespace
}  // namespace tarvelo

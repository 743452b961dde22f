// The phase-locked loop operations on their own: creation state, the filter
// section with its single-precision partial sums, the angle advance and
// wrap, the shifted pair and the limited loop controller.
#include "measure/pll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "measure/measurement.h"
#include "numeric/trig.h"

namespace tarvelo {
namespace {

double Single(double value) { return static_cast<double>(static_cast<float>(value)); }

TEST(PllCreation, InitialValuesAndSinglePrecisionCoefficients) {
  PllBlock pll;
  std::memset(&pll, 0x5A, sizeof pll);  // every field must be set by the init
  InitPllBlock(pll);
  EXPECT_EQ(pll.theta, 0.0);
  EXPECT_EQ(pll.frequency, 0.0);
  EXPECT_EQ(pll.nominalFrequency, 50.0);
  EXPECT_EQ(pll.sampleTime, 0.0003);
  EXPECT_EQ(pll.sinTheta, 0.0);
  EXPECT_EQ(pll.cosTheta, 0.0);
  EXPECT_EQ(pll.sinThetaShifted, 0.0);
  EXPECT_EQ(pll.cosThetaShifted, 0.0);
  const PiController &pi = pll.loopController;
  EXPECT_EQ(pi.errorMax, 10000.0);
  EXPECT_EQ(pi.errorMin, -10000.0);
  EXPECT_EQ(pi.kp, 0.03);
  EXPECT_EQ(pi.ki, 0.001);
  EXPECT_EQ(pi.outputMax, 10.0);
  EXPECT_EQ(pi.outputMin, -10.0);
  EXPECT_EQ(pi.integrator, 0.0);
  EXPECT_EQ(pi.output, 0.0);
  for (const BiquadFilter *f : {&pll.alphaBandPass, &pll.betaBandPass}) {
    EXPECT_EQ(f->b0, 0.044912200421094894);
    EXPECT_EQ(f->b1, 0.0);
    EXPECT_EQ(f->b2, -0.044912200421094894);
  }
  for (const BiquadFilter *f : {&pll.alphaLowPass, &pll.betaLowPass}) {
    EXPECT_EQ(f->b0, 0.002116649178788066);
    EXPECT_EQ(f->b1, 0.004233298357576132);
    EXPECT_EQ(f->b2, 0.002116649178788066);
  }
  for (const BiquadFilter *f :
       {&pll.alphaBandPass, &pll.betaBandPass, &pll.alphaLowPass, &pll.betaLowPass}) {
    EXPECT_EQ(f->a1, -1.901708960533142);
    EXPECT_EQ(f->a2, 0.910175621509552);
    for (double state : {f->x0, f->x1, f->x2, f->y0, f->y1, f->y2}) EXPECT_EQ(state, 0.0);
  }
  for (double v : pll.loopPark.dqZero) EXPECT_EQ(v, 0.0);
  for (double v : pll.lineVoltageClarke.abc) EXPECT_EQ(v, 0.0);
}

// Each partial sum goes through single precision before the next term; the
// hand computation below writes every rounding out.
TEST(StepBiquad, RoundsEveryPartialSumToSinglePrecision) {
  BiquadFilter f{};
  f.b0 = 0.0449122f;
  f.b1 = 0.0123456f;
  f.b2 = -0.0449122f;
  f.a1 = -1.901709f;
  f.a2 = 0.9101756f;
  f.x1 = 812.34567891;
  f.x2 = -377.123456789;
  f.y1 = 101.987654321;
  f.y2 = 99.0000001234;
  bool differsFromDouble = false;
  const double samples[] = {1000.0 / 3.0, -42.4242424242, 1e-3, 0.0, 1234.56789};
  for (double x : samples) {
    SCOPED_TRACE(x);
    const BiquadFilter before = f;
    double acc = Single(before.b0 * x);
    acc = Single(acc + before.b1 * before.x1);
    acc = Single(acc + before.b2 * before.x2);
    acc = Single(acc - before.a1 * before.y1);
    acc = Single(acc - before.a2 * before.y2);
    const double plain = before.b0 * x + before.b1 * before.x1 + before.b2 * before.x2 -
                         before.a1 * before.y1 - before.a2 * before.y2;
    differsFromDouble = differsFromDouble || plain != acc;
    EXPECT_EQ(StepBiquad(f, x), acc);
    EXPECT_EQ(f.y0, acc);
    EXPECT_EQ(f.y1, acc);
    EXPECT_EQ(f.y2, before.y1);
    EXPECT_EQ(f.x0, x);
    EXPECT_EQ(f.x1, x);
    EXPECT_EQ(f.x2, before.x1);
    EXPECT_EQ(f.b0, before.b0);
    EXPECT_EQ(f.a2, before.a2);
  }
  EXPECT_TRUE(differsFromDouble);  // the fixture can tell the two apart
}

// Over a stretch of the low-pass section's own output, leaving out any one
// of the five roundings changes some result: each of them is observed.
TEST(StepBiquad, EachOfTheFiveRoundingsMatters) {
  PllBlock pll{};
  InitPllBlock(pll);
  BiquadFilter &f = pll.alphaLowPass;
  bool observed[5] = {};
  uint32_t seed = 12345;
  for (int n = 0; n < 2000; ++n) {
    seed = seed * 1664525u + 1013904223u;
    const double x = (static_cast<double>(seed) / 4294967296.0 - 0.5) * 3000.0;
    const double products[5] = {f.b0 * x, f.b1 * f.x1, f.b2 * f.x2, f.a1 * f.y1, f.a2 * f.y2};
    // mask bit k set: partial sum k is rounded.
    const auto evaluate = [&](int mask) {
      double acc = 0.0;
      for (int k = 0; k < 5; ++k) {
        acc = k == 0 ? products[0] : (k < 3 ? acc + products[k] : acc - products[k]);
        if (mask & (1 << k)) acc = Single(acc);
      }
      return acc;
    };
    const double hand = evaluate(0x1F);
    for (int k = 0; k < 5; ++k) observed[k] = observed[k] || evaluate(0x1F & ~(1 << k)) != hand;
    ASSERT_EQ(StepBiquad(f, x), hand) << n;
  }
  for (int k = 0; k < 5; ++k) EXPECT_TRUE(observed[k]) << "rounding " << k + 1;
}

// The five partial sums, rounded one by one, against the section fed an
// impulse from rest: 0.0449122 x 1000 as float, then the ringing.
TEST(StepBiquad, ImpulseResponseOfTheBandPassFromRest) {
  PllBlock pll{};
  InitPllBlock(pll);
  BiquadFilter &f = pll.alphaBandPass;
  const double y0 = StepBiquad(f, 1000.0);
  EXPECT_EQ(y0, Single(0.044912200421094894 * 1000.0));
  const double y1 = StepBiquad(f, 0.0);
  double acc = Single(0.044912200421094894 * 0.0);
  acc = Single(acc + 0.0 * 1000.0);
  acc = Single(acc + -0.044912200421094894 * 0.0);
  acc = Single(acc - -1.901708960533142 * y0);
  acc = Single(acc - 0.910175621509552 * 0.0);
  EXPECT_EQ(y1, acc);
  const double y2 = StepBiquad(f, 0.0);
  acc = Single(0.044912200421094894 * 0.0);
  acc = Single(acc + 0.0 * 0.0);
  acc = Single(acc + -0.044912200421094894 * 1000.0);
  acc = Single(acc - -1.901708960533142 * y1);
  acc = Single(acc - 0.910175621509552 * y0);
  EXPECT_EQ(y2, acc);
}

TEST(UpdatePll, FirstUpdateFromCreation) {
  PllBlock pll{};
  InitPllBlock(pll);
  const MeasurementBlock zero{};
  UpdatePll(pll, zero);
  EXPECT_EQ(pll.theta, 0.0);
  EXPECT_EQ(pll.sinTheta, 0.0);
  EXPECT_EQ(pll.cosTheta, 1.0);
  EXPECT_EQ(pll.sinThetaShifted, -0.4954586625099182);
  EXPECT_EQ(pll.cosThetaShifted, 0.8686315417289734);
  EXPECT_EQ(pll.frequency, 50.0);
  // 29.7 degrees, not 30, in single precision.
  const double shift = 29.7 * std::numbers::pi / 180.0;
  EXPECT_EQ(Single(std::sin(shift)), 0.4954586625099182);
  EXPECT_EQ(Single(std::cos(shift)), 0.8686315417289734);

  // With a grid present the first update still does not move the angle, and
  // the loop sees the first filter outputs in the frame at 0.
  PllBlock live{};
  InitPllBlock(live);
  MeasurementBlock m{};
  m.gridLineVoltage[0] = 975.0;
  m.gridLineVoltage[1] = -300.0;
  m.gridLineVoltage[2] = -675.0;
  UpdatePll(live, m);
  const double alpha = (975.0 - (-300.0 + -675.0) * 0.5) * 0.816496580927726;
  const double beta = (-300.0 - -675.0) * 0.707106781186548;
  EXPECT_EQ(live.lineVoltageClarke.alphaBetaZero[0], alpha);
  EXPECT_EQ(live.lineVoltageClarke.alphaBetaZero[1], beta);
  EXPECT_EQ(live.theta, 0.0);
  const double alphaPlus =
      (Single(0.044912200421094894 * alpha) - Single(0.002116649178788066 * beta)) * 0.5;
  const double betaPlus =
      (Single(0.044912200421094894 * beta) + Single(0.002116649178788066 * alpha)) * 0.5;
  EXPECT_EQ(live.loopPark.alphaBetaZero[0], alphaPlus);
  EXPECT_EQ(live.loopPark.alphaBetaZero[1], betaPlus);
  EXPECT_EQ(live.loopPark.alphaBetaZero[2], 0.0);
  EXPECT_EQ(live.loopPark.dqZero[0], 0.0 * alphaPlus - 1.0 * betaPlus);
  EXPECT_EQ(live.loopPark.dqZero[1], 1.0 * alphaPlus + 0.0 * betaPlus);
  EXPECT_EQ(live.loopController.reference, alphaPlus);
  EXPECT_EQ(live.loopController.feedback, 0.0);
  const double proportional = 0.03 * alphaPlus;
  const double integrator = 0.001 * proportional;
  EXPECT_EQ(live.frequency, (proportional + integrator) + 50.0);
}

// theta = frequency x TWO_PI_SINGLE x sampleTime + theta, multiplied in that
// order, then one wrap into [0, TWO_PI_SINGLE).
TEST(UpdatePll, AngleAdvancesByThePreviousFrequencyAndWrapsOnce) {
  const double frequency = 50.0;
  const double increment = frequency * TWO_PI_SINGLE * 0.0003;
  // Angles whose sum with the increment is exactly, just below and just
  // above TWO_PI_SINGLE.
  double exact = TWO_PI_SINGLE - increment;
  while (increment + exact < TWO_PI_SINGLE) exact = std::nextafter(exact, 10.0);
  while (increment + exact > TWO_PI_SINGLE) exact = std::nextafter(exact, 0.0);
  ASSERT_EQ(increment + exact, TWO_PI_SINGLE);
  double below = exact;
  while (increment + below >= TWO_PI_SINGLE) below = std::nextafter(below, 0.0);
  double above = exact;
  while (increment + above <= TWO_PI_SINGLE) above = std::nextafter(above, 10.0);

  struct Case {
    double theta, frequency, expected;
  };
  const Case cases[] = {
      {exact, frequency, 0.0},
      {below, frequency, increment + below},
      {above, frequency, (increment + above) - TWO_PI_SINGLE},
      {0.0, -10.0, (-10.0 * TWO_PI_SINGLE * 0.0003 + 0.0) + TWO_PI_SINGLE},
      {1.0, 49.87, 49.87 * TWO_PI_SINGLE * 0.0003 + 1.0},
      {6.2, 60.0, (60.0 * TWO_PI_SINGLE * 0.0003 + 6.2) - TWO_PI_SINGLE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "theta " << c.theta << " f " << c.frequency);
    PllBlock pll{};
    InitPllBlock(pll);
    pll.theta = c.theta;
    pll.frequency = c.frequency;
    UpdatePll(pll, MeasurementBlock{});
    EXPECT_EQ(pll.theta, c.expected);
    EXPECT_GE(pll.theta, 0.0);
    EXPECT_LT(pll.theta, TWO_PI_SINGLE);
    // The library's own double-precision sine and cosine, which agree with a
    // correctly working C library to the last bit or so.
    EXPECT_EQ(pll.sinTheta, Sine(pll.theta));
    EXPECT_EQ(pll.cosTheta, Cosine(pll.theta));
    EXPECT_NEAR(pll.sinTheta, std::sin(pll.theta), 4e-16);
    EXPECT_NEAR(pll.cosTheta, std::cos(pll.theta), 4e-16);
    EXPECT_EQ(pll.sinThetaShifted,
              pll.sinTheta * 0.8686315417289734 - pll.cosTheta * 0.4954586625099182);
    EXPECT_EQ(pll.cosThetaShifted,
              pll.cosTheta * 0.8686315417289734 + pll.sinTheta * 0.4954586625099182);
  }
}

TEST(UpdatePll, MultipliesFrequencyByTwoPiBeforeTheSampleTime) {
  // Frequencies for which (f x 2pi) x T and f x (2pi x T) round apart.
  int distinguishing = 0;
  for (int k = 0; k < 200; ++k) {
    const double f = 40.0 + k * 0.1;
    const double written = f * TWO_PI_SINGLE * 0.0003;
    if (written == f * (TWO_PI_SINGLE * 0.0003)) continue;
    ++distinguishing;
    PllBlock pll{};
    InitPllBlock(pll);
    pll.frequency = f;
    pll.theta = 0.5;
    UpdatePll(pll, MeasurementBlock{});
    EXPECT_EQ(pll.theta, written + 0.5) << f;
  }
  EXPECT_GT(distinguishing, 0);
}

// A grid vector far beyond the error limit, turning at 60 Hz with the loop:
// the error is held at 10000, the output limit gives 60 Hz from the first
// update, and the integrator climbs by ki x kp x 10000 = 0.3 per update up
// to its limit of 10.
TEST(UpdatePll, ErrorBeyondTheLimitGivesSixtyHertzAndAClimbingIntegrator) {
  PllBlock pll{};
  InitPllBlock(pll);
  MeasurementBlock m{};
  const double amplitude = 1e9;                  // V, line to line
  const double step = 0.001 * (0.03 * 10000.0);  // ki x (kp x 10000)
  double expectedIntegrator = 0.0;
  for (int n = 0; n < 45; ++n) {
    SCOPED_TRACE(n);
    const double angle = 2.0 * std::numbers::pi * 60.0 * 0.0003 * n;
    for (int k = 0; k < 3; ++k) {
      m.gridLineVoltage[k] = amplitude * std::cos(angle - k * 2.0 * std::numbers::pi / 3.0);
    }
    UpdatePll(pll, m);
    ASSERT_GE(pll.loopController.reference, 10000.0)
        << "the fixture must hold the error beyond the limit";
    EXPECT_EQ(pll.loopController.error, 10000.0);
    EXPECT_EQ(pll.frequency, 60.0);
    expectedIntegrator = std::min(expectedIntegrator + step, 10.0);
    EXPECT_NEAR(pll.loopController.integrator, expectedIntegrator, 1e-12);
    if (n >= 33) {
      EXPECT_EQ(pll.loopController.integrator, 10.0);
    }
  }
  EXPECT_NEAR(step, 0.3, 1e-15);
}

TEST(UpdatePll, LossOfVoltageHoldsFiftyHertzPlusTheHeldIntegral) {
  PllBlock pll{};
  InitPllBlock(pll);
  pll.loopController.integrator = -1.25;
  pll.frequency = 48.75;
  const double theta = pll.theta;
  for (int n = 1; n <= 5; ++n) {
    UpdatePll(pll, MeasurementBlock{});
    EXPECT_EQ(pll.loopController.reference, 0.0);
    EXPECT_EQ(pll.frequency, -1.25 + 50.0);
  }
  EXPECT_GT(pll.theta, theta);
}

}  // namespace
}  // namespace tarvelo

// The meter at the point of connection against closed-form phasors: three
// phases built from chosen positive- and negative-sequence phasors must read
// back those phasors, powers and currents.
#include "plant/poc_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace tarvelo::sim {
namespace {

using Complex = std::complex<double>;
constexpr double kTwoPi = 6.283185307179586;
const double kVoltageBase = 690.0 * std::sqrt(2.0 / 3.0);                         // V, phase peak
const double kCurrentBase = 1.725e6 / (std::sqrt(3.0) * 690.0) * std::sqrt(2.0);  // A, phase peak

// Phase k of a set with positive- and negative-sequence phasors (peak) at
// frequency f, time t.
double PhaseValue(Complex pos, Complex neg, int k, double f, double t) {
  const Complex turn = std::polar(1.0, kTwoPi * f * t);
  const Complex a = std::polar(1.0, -kTwoPi * k / 3.0);  // phase k lags by k x 120 degrees
  return (pos * a * turn).real() + (neg * std::conj(a) * turn).real();
}

PocMeter RunMeter(Complex vPos, Complex vNeg, Complex iPos, Complex iNeg, double f, long samples) {
  PocMeter meter;
  EXPECT_TRUE(StartPocMeter(&meter, PocRatings{}));
  for (long n = 0; n < samples; ++n) {
    const double t = n * 50e-6;
    Phases v{}, i{};
    for (int k = 0; k < 3; ++k) {
      v[k] = PhaseValue(vPos, vNeg, k, f, t);
      i[k] = PhaseValue(iPos, iNeg, k, f, t);
    }
    UpdatePocMeter(&meter, v, i);
  }
  return meter;
}

TEST(PocMeter, ReadsSequencePhasorsPowersAndCurrentsOfClosedFormSets) {
  struct Case {
    const char *name;
    Complex vPos, vNeg, iPos, iNeg;
    double reactiveCurrentPu, activeCurrentPu;
  };
  const double v = kVoltageBase, i = kCurrentBase;
  const Case cases[] = {
      // Current lagging the voltage by 90 degrees: reactive power delivered.
      {"delivering reactive", Complex(v, 0), 0.0, std::polar(0.5 * i, -kTwoPi / 4), 0.0, 0.5, 0.0},
      {"absorbing reactive", std::polar(v, 1.0), 0.0, std::polar(0.3 * i, 1.0 + kTwoPi / 4), 0.0,
       -0.3, 0.0},
      {"exporting", std::polar(0.9 * v, -0.4), 0.0, std::polar(i, -0.4), 0.0, 0.0, 1.0},
      {"unbalanced sag", std::polar(0.6 * v, 0.2), std::polar(0.25 * v, 2.0),
       std::polar(0.8 * i, 0.2 - 1.2), std::polar(0.1 * i, -0.5), std::sin(1.2) * 0.8,
       std::cos(1.2) * 0.8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const PocMeter meter = RunMeter(c.vPos, c.vNeg, c.iPos, c.iNeg, 50.0, 3 * 400 + 137);
    const PocQuantities &q = meter.now;
    ASSERT_TRUE(q.valid);
    EXPECT_NEAR(std::abs(q.voltagePos - c.vPos), 0.0, 1e-9 * v);
    EXPECT_NEAR(std::abs(q.voltageNeg - c.vNeg), 0.0, 1e-9 * v);
    EXPECT_NEAR(std::abs(q.currentPos - c.iPos), 0.0, 1e-9 * i);
    EXPECT_NEAR(std::abs(q.currentNeg - c.iNeg), 0.0, 1e-9 * i);
    EXPECT_NEAR(q.voltagePosPu, std::abs(c.vPos) / v, 1e-12);
    EXPECT_NEAR(q.currentNegPu, std::abs(c.iNeg) / i, 1e-12);
    const Complex s = 1.5 * (c.vPos * std::conj(c.iPos) + c.vNeg * std::conj(c.iNeg));
    EXPECT_NEAR(q.activePower, s.real(), 1e-6);
    EXPECT_NEAR(q.reactivePower, s.imag(), 1e-6);
    EXPECT_NEAR(q.reactiveCurrentPu, c.reactiveCurrentPu, 1e-12);
    EXPECT_NEAR(q.activeCurrentPu, c.activeCurrentPu, 1e-12);
    EXPECT_NEAR(q.frequency, 50.0, 1e-9);
    // RMS of phase a from its own phasor.
    const double peakA = std::abs(c.vPos + c.vNeg);
    EXPECT_NEAR(std::sqrt(q.voltageMeanSquare[0]), peakA / std::sqrt(2.0), 1e-9 * v);
  }
}

TEST(PocMeter, OffNominalFrequencyIsReadExactlyAndTheMagnitudeByTheWindowGain) {
  for (double f : {47.5, 49.8, 51.5}) {
    SCOPED_TRACE(f);
    const PocMeter meter =
        RunMeter(Complex(kVoltageBase, 0), 0.0, std::polar(0.5 * kCurrentBase, -1.0), 0.0, f, 4000);
    const double d = f / 50.0 - 1.0;
    const double gain = std::fabs(std::sin(M_PI * d) / (400.0 * std::sin(M_PI * d / 400.0)));
    EXPECT_NEAR(meter.now.frequency, f, 1e-9);
    EXPECT_NEAR(meter.now.voltagePosPu, gain, 1e-9);
    // The documented accuracy: within 0.5 % in magnitude, a small negative sequence.
    EXPECT_GT(meter.now.voltagePosPu, 0.995);
    EXPECT_LT(meter.now.voltageNegPu, 0.03);
  }
}

TEST(PocMeter, FrequencyHeldWhileTheVoltageIsGoneAndUntilItIsSteadyAgain) {
  PocMeter meter;
  ASSERT_TRUE(StartPocMeter(&meter, PocRatings{}));
  long n = 0;
  auto run = [&](double f, double magnitude, long samples) {
    for (long end = n + samples; n < end; ++n) {
      Phases v{};
      for (int k = 0; k < 3; ++k) v[k] = PhaseValue(magnitude * kVoltageBase, 0.0, k, f, n * 50e-6);
      UpdatePocMeter(&meter, v, Phases{});
    }
  };
  run(50.5, 1.0, 2000);
  EXPECT_NEAR(meter.now.frequency, 50.5, 1e-6);
  // No voltage: the reading before the drop stays.
  run(50.5, 0.0, 2000);
  EXPECT_NEAR(meter.now.frequency, 50.5, 1e-6);
  // Back: a cycle to fill the window, one for the magnitude to be steady
  // against a cycle before, two steady ones before a reading is published.
  run(49.0, 1.0, 1500);
  EXPECT_NEAR(meter.now.frequency, 50.5, 1e-6);
  run(49.0, 1.0, 200);
  EXPECT_NEAR(meter.now.frequency, 49.0, 1e-6);
}

TEST(PocMeter, FrequencyHeldThroughAPhaseJump) {
  // 30 degrees at 50.5 Hz: the window turns fast while the jump passes
  // through it; the reading before it stays until a clean cycle is seen.
  PocMeter meter;
  ASSERT_TRUE(StartPocMeter(&meter, PocRatings{}));
  double largestError = 0.0;
  for (long n = 0; n < 4000; ++n) {
    const double jump = n >= 2000 ? 0.5235987755982988 : 0.0;
    Phases v{};
    for (int k = 0; k < 3; ++k)
      v[k] = PhaseValue(std::polar(kVoltageBase, jump), 0.0, k, 50.5, n * 50e-6);
    UpdatePocMeter(&meter, v, Phases{});
    if (n >= 1700) largestError = std::max(largestError, std::fabs(meter.now.frequency - 50.5));
  }
  EXPECT_LT(largestError, 1e-6);
}

TEST(PocMeter, RefusesASampleTimeThatDoesNotDivideTheCycle) {
  PocMeter meter;
  EXPECT_FALSE(StartPocMeter(&meter, PocRatings{690.0, 1.725e6, 60.0, 70e-6}));
  EXPECT_TRUE(StartPocMeter(&meter, PocRatings{690.0, 1.725e6, 60.0, 50e-6 / 3.0}));
}

}  // namespace
}  // namespace tarvelo::sim

namespace tarvelo::sim {
namespace {

// The line voltages' one-cycle mean squares against the closed form: a
// balanced set reads its phase RMS times sqrt(3) on every line; a set with
// phases b and c equal (a b-c short) reads 0 on b-c.
TEST(PocMeter, LineVoltageMeanSquaresOfClosedFormSets) {
  struct Case {
    const char *name;
    Complex vPos, vNeg;
    double linePu[3];  // a-b, b-c, c-a, pu of 690 V
  };
  const double v = kVoltageBase;
  const Case cases[] = {
      {"balanced", Complex(v, 0), 0.0, {1.0, 1.0, 1.0}},
      {"balanced sag", std::polar(0.5 * v, 0.7), 0.0, {0.5, 0.5, 0.5}},
      // Equal positive and negative sequence: b and c coincide at -0.5 of
      // phase a's 1 pu, so a-b and c-a read 1.5 phase pu = sqrt(3)/2 line pu.
      {"b-c short",
       Complex(0.5 * v, 0),
       Complex(0.5 * v, 0),
       {0.8660254037844386, 0.0, 0.8660254037844386}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const PocMeter meter = RunMeter(c.vPos, c.vNeg, 0.0, 0.0, 50.0, 1000);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(std::sqrt(meter.now.lineVoltageMeanSquare[k]) / 690.0, c.linePu[k], 1e-9) << k;
    }
  }
}

}  // namespace
}  // namespace tarvelo::sim

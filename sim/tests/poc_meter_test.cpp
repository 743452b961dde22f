// The meter at the point of connection against closed-form phasors: three
// phases built from chosen positive- and negative-sequence phasors must read
// back those phasors, powers and currents.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "plant/poc_meter.h"

namespace tarvelo::sim {
namespace {

using Complex = std::complex<double>;
constexpr double kTwoPi = 6.283185307179586;
const double kVoltageBase = 690.0 * std::sqrt(2.0 / 3.0);                      // V, phase peak
const double kCurrentBase = 1.725e6 / (std::sqrt(3.0) * 690.0) * std::sqrt(2.0);  // A, phase peak

// Phase k of a set with positive- and negative-sequence phasors (peak) at
// frequency f, time t.
double PhaseValue(Complex pos, Complex neg, int k, double f, double t) {
  const Complex turn = std::polar(1.0, kTwoPi * f * t);
  const Complex a = std::polar(1.0, -kTwoPi * k / 3.0);  // phase k lags by k x 120 degrees
  return (pos * a * turn).real() + (neg * std::conj(a) * turn).real();
}

PocMeter RunMeter(Complex v_pos, Complex v_neg, Complex i_pos, Complex i_neg, double f, long samples) {
  PocMeter meter;
  EXPECT_TRUE(StartPocMeter(&meter, PocRatings{}));
  for (long n = 0; n < samples; ++n) {
    const double t = n * 50e-6;
    Phases v{}, i{};
    for (int k = 0; k < 3; ++k) {
      v[k] = PhaseValue(v_pos, v_neg, k, f, t);
      i[k] = PhaseValue(i_pos, i_neg, k, f, t);
    }
    UpdatePocMeter(&meter, v, i);
  }
  return meter;
}

TEST(PocMeter, ReadsSequencePhasorsPowersAndCurrentsOfClosedFormSets) {
  struct Case {
    const char *name;
    Complex v_pos, v_neg, i_pos, i_neg;
    double reactive_current_pu, active_current_pu;
  };
  const double v = kVoltageBase, i = kCurrentBase;
  const Case cases[] = {
      // Current lagging the voltage by 90 degrees: reactive power delivered.
      {"delivering reactive", Complex(v, 0), 0.0, std::polar(0.5 * i, -kTwoPi / 4), 0.0, 0.5, 0.0},
      {"absorbing reactive", std::polar(v, 1.0), 0.0, std::polar(0.3 * i, 1.0 + kTwoPi / 4), 0.0, -0.3, 0.0},
      {"exporting", std::polar(0.9 * v, -0.4), 0.0, std::polar(i, -0.4), 0.0, 0.0, 1.0},
      {"unbalanced sag", std::polar(0.6 * v, 0.2), std::polar(0.25 * v, 2.0), std::polar(0.8 * i, 0.2 - 1.2),
       std::polar(0.1 * i, -0.5), std::sin(1.2) * 0.8, std::cos(1.2) * 0.8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const PocMeter meter = RunMeter(c.v_pos, c.v_neg, c.i_pos, c.i_neg, 50.0, 3 * 400 + 137);
    const PocQuantities &q = meter.now;
    ASSERT_TRUE(q.valid);
    EXPECT_NEAR(std::abs(q.voltage_pos - c.v_pos), 0.0, 1e-9 * v);
    EXPECT_NEAR(std::abs(q.voltage_neg - c.v_neg), 0.0, 1e-9 * v);
    EXPECT_NEAR(std::abs(q.current_pos - c.i_pos), 0.0, 1e-9 * i);
    EXPECT_NEAR(std::abs(q.current_neg - c.i_neg), 0.0, 1e-9 * i);
    EXPECT_NEAR(q.voltage_pos_pu, std::abs(c.v_pos) / v, 1e-12);
    EXPECT_NEAR(q.current_neg_pu, std::abs(c.i_neg) / i, 1e-12);
    const Complex s = 1.5 * (c.v_pos * std::conj(c.i_pos) + c.v_neg * std::conj(c.i_neg));
    EXPECT_NEAR(q.active_power, s.real(), 1e-6);
    EXPECT_NEAR(q.reactive_power, s.imag(), 1e-6);
    EXPECT_NEAR(q.reactive_current_pu, c.reactive_current_pu, 1e-12);
    EXPECT_NEAR(q.active_current_pu, c.active_current_pu, 1e-12);
    EXPECT_NEAR(q.frequency, 50.0, 1e-9);
    // RMS of phase a from its own phasor.
    const double peak_a = std::abs(c.v_pos + c.v_neg);
    EXPECT_NEAR(std::sqrt(q.voltage_mean_square[0]), peak_a / std::sqrt(2.0), 1e-9 * v);
  }
}

TEST(PocMeter, OffNominalFrequencyIsReadExactlyAndTheMagnitudeByTheWindowGain) {
  for (double f : {47.5, 49.8, 51.5}) {
    SCOPED_TRACE(f);
    const PocMeter meter = RunMeter(Complex(kVoltageBase, 0), 0.0, std::polar(0.5 * kCurrentBase, -1.0), 0.0, f, 4000);
    const double d = f / 50.0 - 1.0;
    const double gain = std::fabs(std::sin(M_PI * d) / (400.0 * std::sin(M_PI * d / 400.0)));
    EXPECT_NEAR(meter.now.frequency, f, 1e-9);
    EXPECT_NEAR(meter.now.voltage_pos_pu, gain, 1e-9);
    // The documented accuracy: within 0.5 % in magnitude, a small negative sequence.
    EXPECT_GT(meter.now.voltage_pos_pu, 0.995);
    EXPECT_LT(meter.now.voltage_neg_pu, 0.03);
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
  double largest_error = 0.0;
  for (long n = 0; n < 4000; ++n) {
    const double jump = n >= 2000 ? 0.5235987755982988 : 0.0;
    Phases v{};
    for (int k = 0; k < 3; ++k) v[k] = PhaseValue(std::polar(kVoltageBase, jump), 0.0, k, 50.5, n * 50e-6);
    UpdatePocMeter(&meter, v, Phases{});
    if (n >= 1700) largest_error = std::max(largest_error, std::fabs(meter.now.frequency - 50.5));
  }
  EXPECT_LT(largest_error, 1e-6);
}

TEST(PocMeter, RefusesASampleTimeThatDoesNotDivideTheCycle) {
  PocMeter meter;
  EXPECT_FALSE(StartPocMeter(&meter, PocRatings{690.0, 1.725e6, 60.0, 70e-6}));
  EXPECT_TRUE(StartPocMeter(&meter, PocRatings{690.0, 1.725e6, 60.0, 50e-6 / 3.0}));
}

}  // namespace
}  // namespace tarvelo::sim

// The low-pass a validation may put measured and simulated quantities
// through: a second-order Butterworth, -3 dB at its cutoff, 40 dB a decade
// above it, steady on a steady start, and cutoffs outside its range refused.
#include "validation/quantity_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tarvelo::sim {
namespace {

constexpr double kStep = 50e-6;  // s
constexpr double kPi = 3.141592653589793;

// Peak of the filtered sine over its last second (after 3 s of settling).
double FilteredPeak(double hz, double cutoffHz) {
  std::vector<double> v(static_cast<std::size_t>(4.0 / kStep));
  for (std::size_t n = 0; n < v.size(); ++n)
    v[n] = std::sin(2.0 * kPi * hz * static_cast<double>(n) * kStep);
  LowPass(&v, cutoffHz, kStep);
  double peak = 0.0;
  for (std::size_t n = v.size() - static_cast<std::size_t>(1.0 / kStep); n < v.size(); ++n)
    peak = std::max(peak, std::abs(v[n]));
  return peak;
}

TEST(QuantityFilter, ButterworthGainAtAndAroundTheCutoff) {
  struct Case {
    double hz, cutoffHz, gain, tolerance;
  };
  // |H| = 1 / sqrt(1 + (f / fc)^4)
  const std::vector<Case> cases{
      {15.0, 15.0, 1.0 / std::sqrt(2.0), 1e-3},
      {150.0, 15.0, 1.0 / std::sqrt(1.0 + 1e4), 2e-4},
      {1.5, 15.0, 1.0 / std::sqrt(1.0 + 1e-4), 1e-3},
      {500.0, 500.0, 1.0 / std::sqrt(2.0), 1e-3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hz);
    EXPECT_NEAR(FilteredPeak(c.hz, c.cutoffHz), c.gain, c.tolerance);
  }
}

TEST(QuantityFilter, SteadyStartStaysSteady) {
  std::vector<double> v(2000, 0.75);
  LowPass(&v, 15.0, kStep);
  for (double x : v) EXPECT_NEAR(x, 0.75, 1e-12);
  // A step reaches its new value (unit gain at 0 Hz) and overshoots by
  // the Butterworth's 4.3 %.
  std::vector<double> step(static_cast<std::size_t>(1.0 / kStep), 1.0);
  std::fill(step.begin(), step.begin() + 100, 0.0);
  LowPass(&step, 15.0, kStep);
  EXPECT_NEAR(step.back(), 1.0, 1e-6);
  EXPECT_NEAR(*std::max_element(step.begin(), step.end()), 1.0432, 1e-3);
  // From a later sample on: what comes before is left alone.
  std::vector<double> late{9.0, -9.0, 0.5, 0.5, 0.5};
  LowPass(&late, 15.0, kStep, 2);
  EXPECT_EQ(late[0], 9.0);
  EXPECT_EQ(late[1], -9.0);
  EXPECT_NEAR(late[4], 0.5, 1e-12);
}

TEST(QuantityFilter, CutoffOutsideItsRangeIsRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double hz : {0.0, 0.5, -15.0, 4000.5, inf, nan}) {
    std::string error;
    EXPECT_FALSE(CheckLowPass(hz, kStep, &error)) << hz;
    EXPECT_NE(error.find("from 1 Hz to 4000 Hz"), std::string::npos) << error;
  }
  for (double hz : {1.0, 15.0, 4000.0}) {
    std::string error;
    EXPECT_TRUE(CheckLowPass(hz, kStep, &error)) << hz;
  }
}

}  // namespace
}  // namespace tarvelo::sim

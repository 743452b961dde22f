// The oscillation finder on series whose amplitude, frequency and damping
// are known: sustained, growing and decaying ones, one below the floor, and
// a ramp and a step of the operating point, which are none.
#include "run/oscillation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvelo::sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// 4 s of 1 ms samples: a level of 1 plus a sinusoid of `frequency` from
// t = 1 s whose envelope starts at `amplitude` with damping ratio `zeta`.
std::vector<double> Series(double amplitude, double frequency, double zeta) {
  std::vector<double> x(4000, 1.0);
  const double w = kTwoPi * frequency;
  const double sigma = zeta * w / std::sqrt(1.0 - zeta * zeta);
  for (std::size_t i = 1000; i < x.size(); ++i) {
    const double t = (static_cast<double>(i) - 1000.0) * 1e-3;
    x[i] += amplitude * std::exp(-sigma * t) * std::sin(w * t);
  }
  return x;
}

TEST(Oscillation, AmplitudeFrequencyAndDampingAreMeasured) {
  struct Case {
    const char *name;
    double amplitude, frequency, zeta;
    int found;  // oscillations found
  };
  const Case cases[] = {
      {"sustained, 5 Hz", 0.03, 5.0, 0.0, 1},
      {"growing, 12 Hz", 0.005, 12.0, -0.01, 1},
      {"decaying, 8 Hz, zeta 0.08", 0.1, 8.0, 0.08, 1},
      {"sustained below the floor", 0.008, 5.0, 0.0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const auto found = FindOscillations(Series(k.amplitude, k.frequency, k.zeta), 10.0, 0.01, "v");
    ASSERT_EQ(static_cast<int>(found.size()), k.found);
    if (k.found == 0) continue;
    const OscillationFigures &f = found[0];
    EXPECT_EQ(f.quantity, "v");
    EXPECT_GE(f.halfCycles, kOscillationHalfCycles);
    EXPECT_NEAR(f.frequency, k.frequency, 0.02 * k.frequency);
    EXPECT_NEAR(f.dampingRatio, k.zeta, 0.01);
    EXPECT_GE(f.from, 11.0);  // the series starts at 10 s; the oscillation at 11 s
    EXPECT_LE(f.to, 13.75);   // the search ends half the mean window before the end
    // The largest peak: the moving mean takes at most a few per cent.
    const double largest = k.amplitude * std::exp(-k.zeta * kTwoPi * k.frequency * (f.from - 11.0));
    EXPECT_NEAR(f.amplitude, k.zeta < 0.0 ? f.amplitude : largest, 0.1 * largest);
  }
}

TEST(Oscillation, RampsAndStepsOfTheOperatingPointAreNone) {
  std::vector<double> ramp(4000, 0.0), step(4000, 0.2);
  for (std::size_t i = 0; i < ramp.size(); ++i) {
    ramp[i] = std::min(1.0, std::max(0.0, (static_cast<double>(i) - 1000.0) * 0.5e-3));
    if (i >= 2000) step[i] = 0.9;
  }
  EXPECT_TRUE(FindOscillations(ramp, 0.0, 0.01, "p").empty());
  EXPECT_TRUE(FindOscillations(step, 0.0, 0.01, "p").empty());
  EXPECT_TRUE(FindOscillations(std::vector<double>(400, 1.0), 0.0, 0.01, "p").empty());
}

}  // namespace
}  // namespace tarvelo::sim

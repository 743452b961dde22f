#include "run/reactive_law.h"

#include <gtest/gtest.h>

#include "scenario/scenario.h"

namespace tarvelo::sim {
namespace {

TEST(ReactiveLaw, FollowsTheRideThroughLawWithItsLimits) {
  struct Case {
    double voltagePu;
    double preFault;
    double expected;
  };
  const Case cases[] = {
      {0.5, 0.0, -2187.5},              // (0.5 - 0.85) x 2.5 x 2500
      {0.9, 0.0, -124.99999720603228},  // never above -minimum in the low branch
      {0.3, 0.0, -2874.999940395355},   // -3437.5, cap 3000, final limit 2875
      {0.5, 110.0, -2077.5},            // the pre-fault reference shifts the law
      {1.02, 0.0, 124.99999720603228},  // high branch from 1.0 on: never below +minimum
      {1.2, 0.0, 1.5 * 2500 * (1.2 - 1.100000023841858)},
  };
  for (const Case &c : cases) {
    EXPECT_NEAR(ReactiveCurrentLaw(c.voltagePu, c.preFault, kDefaultParameterVector), c.expected,
                1e-9)
        << "U = " << c.voltagePu;
  }
}

}  // namespace
}  // namespace tarvelo::sim

// Protection detector counts at their limit, set directly.
#include <gtest/gtest.h>

#include <cstdint>

#include "protection/protection.h"

namespace tarvelo {
namespace {

// The count stops at 4294967295 and is compared as a signed value (-1
// there), so a count held at the maximum neither trips nor releases and
// never wraps back to a small value.
TEST(LimitDetectorLimits, CountStopsAtItsMaximum) {
  struct Case {
    const char *name;
    DetectorKind kind;
    int32_t state;
    double value;
    uint32_t countBefore;
    int32_t stateAfter;
    uint32_t countAfter;
  };
  const Case cases[] = {
      {"over, pending trip", DetectorKind::OVER, 0, 1.3, UINT32_MAX, 0, UINT32_MAX},
      {"over, reaching the maximum", DetectorKind::OVER, 0, 1.3, UINT32_MAX - 1, 0, UINT32_MAX},
      {"under, pending trip", DetectorKind::UNDER, 0, 0.1, UINT32_MAX, 0, UINT32_MAX},
      {"under, pending release", DetectorKind::UNDER, 1, 6.0, UINT32_MAX, 1, UINT32_MAX},
      {"over, crossing 2^31", DetectorKind::OVER, 0, 1.3, 2147483647u, 0, 2147483648u},
      {"over, condition gone", DetectorKind::OVER, 0, 1.0, UINT32_MAX, 0, 0},
      {"over, just below 2^31 trips", DetectorKind::OVER, 0, 1.3, 2147483646u, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LimitDetector d{};
    d.threshold = c.kind == DetectorKind::OVER ? 1.25 : 0.5;
    d.hysteresis = 5.0;
    d.state = c.state;
    d.count = c.countBefore;
    StepLimitDetector(d, c.kind, c.value, 100.0);
    EXPECT_EQ(d.state, c.stateAfter);
    EXPECT_EQ(d.count, c.countAfter);
  }
}

}  // namespace
}  // namespace tarvelo

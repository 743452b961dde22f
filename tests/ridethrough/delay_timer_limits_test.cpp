// Ride-through counters at their limits, set directly in the records.
#include <gtest/gtest.h>

#include <cstdint>

#include "ridethrough/detection.h"
#include "ridethrough/references.h"
#include "ridethrough/ride_through.h"
#include "shared/process_wide_values.h"

namespace tarvelo {
namespace {

// The count stops at 4294967295. It is compared as a signed 32-bit value,
// so from 2147483648 up it reads as negative and no longer reaches the
// on- or off-count: the timer holds its state until the input changes.
TEST(DelayTimerLimits, CountStopsAtItsMaximumAndReadsAsNegative) {
  struct Case {
    const char *name;
    int32_t state;
    int32_t input;
    uint32_t countBefore;
    double onCount;
    double offCount;
    int32_t stateAfter;
    uint32_t countAfter;
  };
  const Case cases[] = {
      {"on-delay at the maximum", 0, 1, UINT32_MAX, 1.0, 3000.0, 0, UINT32_MAX},
      {"on-delay reaching the maximum", 0, 1, UINT32_MAX - 1, 1.0, 3000.0, 0, UINT32_MAX},
      {"on-count 0 at the maximum", 0, 1, UINT32_MAX, 0.0, 300.0, 0, UINT32_MAX},
      {"off-delay at the maximum", 1, 0, UINT32_MAX, 1.0, 9000.0, 1, UINT32_MAX},
      {"crossing 2^31", 0, 1, 2147483647u, 1.0, 3000.0, 0, 2147483648u},
      {"below 2^31 still switches", 0, 1, 2147483646u, 1.0, 3000.0, 1, 0},
      {"input change clears the maximum", 0, 0, UINT32_MAX, 1.0, 3000.0, 0, 0},
      {"input change clears it when on", 1, 1, UINT32_MAX, 1.0, 3000.0, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DelayTimer timer{c.input, c.state, c.countBefore};
    EXPECT_EQ(UpdateDelayTimer(timer, c.onCount, c.offCount), c.stateAfter);
    EXPECT_EQ(timer.state, c.stateAfter);
    EXPECT_EQ(timer.count, c.countAfter);
  }
}

// Recovery that never completes: the count wraps as the hardware's
// addition does instead of overflowing.
TEST(DelayTimerLimits, RecoveryCountWrapsWithoutOverflow) {
  RideThroughBlock b;
  InitRideThroughBlock(b);
  b.enabled = 1;
  b.rideThroughActive = 0;
  b.wasActive = 0;
  b.recoveryDone = 0;
  b.recoveryCount = INT32_MAX;
  b.preFaultActiveMagnitude = 1000.0;
  b.activeMagnitudeRef = 0.0;
  b.activeRampStep = 1.0;
  UpdateRideThroughReferences(b, processWideValues);
  EXPECT_EQ(b.recoveryCount, INT32_MIN);
  EXPECT_EQ(b.recoveryDone, 0);
}

}  // namespace
}  // namespace tarvelo

// The on/off delay timer of ride-through.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "ridethrough/detection.h"
#include "ridethrough/ride_through.h"

namespace tarvelo {
namespace {

// The timer starts with the given state and count, then takes the inputs one call at a time.
struct TimerCase {
  const char *name;
  int32_t state;
  uint32_t count;
  std::vector<int32_t> inputs;
  double onCount, offCount;
  int32_t expectedState;
  uint32_t expectedCount;
};

void PrintTo(const TimerCase &c, std::ostream *os) { *os << c.name; }

class DelayTimerTable : public ::testing::TestWithParam<TimerCase> {};

// Feeds each input in turn and keeps only the last return value. The state and count checks apply
// after the final call.
TEST_P(DelayTimerTable, StateAndCountAfterInputs) {
  const TimerCase c = GetParam();
  DelayTimer timer{0, c.state, c.count};
  // -1 matches no valid state, so a row with no inputs would fail instead of passing by default.
  int32_t result = -1;
  for (int32_t input : c.inputs) {
    timer.input = input;
    result = UpdateDelayTimer(timer, c.onCount, c.offCount);
  }
  EXPECT_EQ(timer.state, c.expectedState);
  EXPECT_EQ(result, c.expectedState);
  EXPECT_EQ(timer.count, c.expectedCount);
}

// An on-count of 0 or 1 switches on at the first 1, and 3 needs three 1s in a row; the count
// returns to 0 on switching. Inputs other than exactly 1 restart the on-count: 1,1,0,1 leaves
// count 1. Only exactly 0 advances the off-count: 300 zeros switch off and 299 leave count 299.
// States other than 0 and 1 reset state and count to 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, DelayTimerTable,
    ::testing::Values(
        TimerCase{"OnCountZeroTurnsOnAtOnce", 0, 0, {1}, 0, 300, 1, 0},
        TimerCase{"OnCountOneTurnsOnAtOnce", 0, 0, {1}, 1, 300, 1, 0},
        TimerCase{"OnCountThreeNeedsThree", 0, 0, {1, 1}, 3, 300, 0, 2},
        TimerCase{"OnCountThreeOnThird", 0, 0, {1, 1, 1}, 3, 300, 1, 0},
        TimerCase{"ZeroInputRestartsOnCount", 0, 0, {1, 1, 0, 1}, 3, 300, 0, 1},
        TimerCase{"InputOtherThanOneRestartsOnCount", 0, 0, {1, 1, 2}, 3, 300, 0, 0},
        TimerCase{"OffAfterOffCountZeros", 1, 0, std::vector<int32_t>(300, 0), 0, 300, 0, 0},
        TimerCase{"StillOnAfter299Zeros", 1, 0, std::vector<int32_t>(299, 0), 0, 300, 1, 299},
        TimerCase{"InputOtherThanZeroRestartsOffCount", 1, 5, {7}, 0, 300, 1, 0},
        TimerCase{"InvalidStateReset", 4, 17, {1}, 0, 300, 0, 0},
        TimerCase{"NegativeStateReset", -1, 17, {0}, 0, 300, 0, 0},
        // A count at its maximum stays there; read as signed it is -1.
        TimerCase{"CountStopsAtMaximum", 0, 4294967295u, {1}, 5, 300, 0, 4294967295u}));

}  // namespace
}  // namespace tarvelo

// The main state on each slow tick of a start from creation with the run
// command set and the voltages in agreement: synchronism is confirmed 100
// ticks after state 6 is entered (tick 157), state 8 follows on tick 312.
#ifndef TARVELO_TESTS_SUPPORT_START_UP_TIMELINE_H
#define TARVELO_TESTS_SUPPORT_START_UP_TIMELINE_H

#include <cstdint>

namespace tarvelo::testing {

inline int ExpectedStartState(int64_t tick) {
  if (tick <= 101) return 0;
  if (tick == 102) return 1;
  if (tick == 103) return 2;
  if (tick <= 154) return 3;
  if (tick == 155) return 4;
  if (tick == 156) return 5;
  if (tick <= 257) return 6;
  if (tick <= 311) return 7;
  return 8;
}

}  // namespace tarvelo::testing

#endif

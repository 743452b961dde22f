// The eight values every controller instance of a process shares. A test
// that compares two runs in one process, or that must not depend on what ran
// before it, puts them back to their load values first.
#ifndef TARVELO_TESTS_SUPPORT_PROCESS_STATE_H
#define TARVELO_TESTS_SUPPORT_PROCESS_STATE_H

#include "control/current_control.h"
#include "control/enable_flags.h"
#include "ridethrough/ride_through.h"

namespace tarvelo::testing {

inline void ResetProcessWideValues() {
  startupCallCount = 0;
  startupWindowActive = 0;
  previousRideThroughActive = 0;
  supportSettledCount = 0;
  supportUnsettledCount = 0;
  supportHold = 0;
  lastEventLowVoltage = 1;
  deepSagLatch = 0;
}

}  // namespace tarvelo::testing

#endif

// The values every controller instance of a process shares.
//
// The controller was designed as the only instance of its process, and eight
// of its values were kept beside the instance record instead of in it: a
// second instance created in the same process (or an instance created after
// another was terminated) starts from what the earlier ones left. Hosts rely
// on that behaviour (the start-up window, for one, opens once per process),
// so the values stay shared: exactly one record per loaded library, defined
// in process_wide_values.cpp. The scheduler hands it to the operations that
// read or write it, so its task list shows who touches it.
#ifndef TARVELO_SHARED_PROCESS_WIDE_VALUES_H
#define TARVELO_SHARED_PROCESS_WIDE_VALUES_H

#include <cstdint>

namespace tarvelo {

struct ProcessWideValues {
  // Control enables: the start-up window of the first calls.
  int32_t startupCallCount;     // enable updates so far; stops at STARTUP_WINDOW_CALLS
  int32_t startupWindowActive;  // 1 while the window is open
  // Current control: settling of the voltage support loop.
  uint8_t previousRideThroughActive;  // ride-through active at the previous call
  int32_t supportSettledCount;        // calls within the settle band; stops at INT32_MAX
  int32_t supportUnsettledCount;      // calls outside the release band; wraps
  uint8_t supportHold;                // 1 holds the support loop
  // Ride-through: kind of the last event and the deep-sag latch.
  uint8_t lastEventLowVoltage;  // 1 low voltage, 0 high voltage
  int32_t deepSagLatch;
};

// The values at load time.
inline constexpr ProcessWideValues kProcessWideLoadValues{
    .startupCallCount = 0,
    .startupWindowActive = 0,
    .previousRideThroughActive = 0,
    .supportSettledCount = 0,
    .supportUnsettledCount = 0,
    .supportHold = 0,
    .lastEventLowVoltage = 1,
    .deepSagLatch = 0,
};

// The one record of the loaded library.
extern ProcessWideValues processWideValues;

}  // namespace tarvelo

#endif

// Pieces both fuzzers share: the process-wide variables put back to their
// load values (so an input replays the same way whatever ran before it) and
// the choice of a double from the fuzzer's bytes.
#ifndef TARVELO_FUZZ_FUZZ_SUPPORT_H
#define TARVELO_FUZZ_FUZZ_SUPPORT_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "support/process_state.h"

namespace tarvelo::fuzz {

inline void ResetProcessWideState() { testing::ResetProcessWideValues(); }

// Any double, weighted towards the values that break arithmetic: not a
// number of either sign, infinities, zeros of both signs, subnormals, the
// extremes, the integer-conversion edges, and plain values around the
// InputVector's scale.
inline double AnyDouble(FuzzedDataProvider &data) {
  using Limits = std::numeric_limits<double>;
  switch (data.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: return Limits::quiet_NaN();
    case 1: return -Limits::quiet_NaN();
    case 2: return Limits::infinity();
    case 3: return -Limits::infinity();
    case 4: return 0.0;
    case 5: return -0.0;
    case 6: return Limits::denorm_min() * data.ConsumeIntegralInRange<int>(-1000, 1000);
    case 7: return data.ConsumeBool() ? Limits::max() : -Limits::max();
    case 8: return data.ConsumeBool() ? 2147483648.0 : -2147483649.0;
    case 9: {
      uint64_t bits = data.ConsumeIntegral<uint64_t>();
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    case 10: return data.ConsumeFloatingPointInRange<double>(-1e300, 1e300);
    case 11: return static_cast<double>(data.ConsumeIntegralInRange<int>(-3, 3));
    default: return data.ConsumeFloatingPointInRange<double>(-2.0, 2.0);
  }
}

}  // namespace tarvelo::fuzz

#endif

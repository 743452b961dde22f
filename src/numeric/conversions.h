// Double-to-integer conversion with the result x86 hardware gives, so that a
// value that is not a number or is out of range never reaches C++'s undefined
// conversion.
#ifndef TARVELO_NUMERIC_CONVERSIONS_H
#define TARVELO_NUMERIC_CONVERSIONS_H

#include <cstdint>

namespace tarvelo {

// Truncates toward zero; NaN and values outside the int32 range give
// -2147483648, the "integer indefinite" of the x86 conversion instruction.
inline int32_t TruncateToInt32(double value) {
  if (value > -2147483649.0 && value < 2147483648.0) {
    return static_cast<int32_t>(value);
  }
  return INT32_MIN;
}

// Adds 1 with two's-complement wrap-around, as the hardware does.
inline int32_t WrappingIncrement(int32_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) + 1u);
}

}  // namespace tarvelo

#endif

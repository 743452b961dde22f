// Constants of the library's sine and cosine, computed once with MPFR at
// 4096 bits and committed as hexadecimal literals; the numeric tests recompute
// every one of them and compare.
#ifndef TARVELO_NUMERIC_TRIG_TABLE_H
#define TARVELO_NUMERIC_TRIG_TABLE_H

#include <cstdint>

namespace tarvelo {

// sin(m pi/256) for m = 0..511, one full turn, as an unevaluated sum
// hi + lo: hi is the value rounded to nearest, lo the remainder rounded to
// nearest, so hi + lo is within 2^-106 of the exact value (and exact at the
// zeros and at +-1). cos(m pi/256) is entry m + 128 (mod 512).
struct SinePoint {
  double hi, lo;
};
constexpr int kSinePoints = 512;
constexpr int kSineQuarterTurn = 128;  // entries per pi/2
extern const SinePoint kSineTable[kSinePoints];

// Bits of 2/pi after the binary point, 32 per word, most significant first
// (2/pi = 0.a2f9836e 4e441529 ... in hexadecimal). 2304 bits: enough to
// reduce any finite double at the widest working precision.
constexpr int kTwoOverPiWordCount = 72;
extern const uint32_t kTwoOverPiWords[kTwoOverPiWordCount];

// Bits of pi/2 - 1 after the binary point, 32 per word, most significant first.
constexpr int kHalfPiFractionWordCount = 36;
extern const uint32_t kHalfPiFractionWords[kHalfPiFractionWordCount];

}  // namespace tarvelo

#endif  // TARVELO_NUMERIC_TRIG_TABLE_H

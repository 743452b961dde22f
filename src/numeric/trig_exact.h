// The slow, exact side of the library's sine and cosine: multiple-precision
// fixed-point arithmetic on 32-bit words, for the rare arguments whose
// double-double result lies too close to a rounding boundary, and for the
// arguments too large for the fast reduction.
#ifndef TARVELO_NUMERIC_TRIG_EXACT_H
#define TARVELO_NUMERIC_TRIG_EXACT_H

#include <cstdint>

namespace tarvelo {

// Working precisions, in 32-bit words after the binary point.
constexpr int kExactFirstWords = 10;
constexpr int kExactMaxWords = 32;

// sin(x) (cosine == false) or cos(x) (cosine == true), correctly rounded to
// nearest, for finite x with |x| >= 2^-27. Works first with 320 fraction
// bits, then with 1024 if the first result cannot decide the rounding.
double ExactSineOrCosine(double x, bool cosine);

// sin x or cos x in fixed point with `words` (at most kExactMaxWords) words
// after the point: the magnitude is the sum of word[i] 2^(32 (i - words)),
// i = 0..words (word[words] holds the integer part), and lies within 2^10
// units of the last word of the exact value, the bound the rounding
// decision of ExactSineOrCosine rests on. For finite x, |x| >= 2^-27.
struct FixedPointSineCosine {
  uint32_t word[kExactMaxWords + 1];
  bool negative;
};
FixedPointSineCosine ExactSineOrCosineFixed(double x, bool cosine, int words);

}  // namespace tarvelo

#endif  // TARVELO_NUMERIC_TRIG_EXACT_H

#include "numeric/trig_exact.h"

#include <cstdint>
#include <cstring>

#include "numeric/trig_table.h"

namespace tarvelo {
namespace {

// Unsigned fixed point: word[0..n-1] is the fraction (least significant
// first), word[n] the integer part. n is the working precision in words.
struct Fixed {
  uint32_t word[kExactMaxWords + 1];
};

void SetInteger(Fixed &a, int n, uint32_t value) {
  std::memset(a.word, 0, sizeof a.word);
  a.word[n] = value;
}

bool IsZero(const Fixed &a, int n) {
  for (int i = 0; i <= n; ++i) {
    if (a.word[i] != 0) return false;
  }
  return true;
}

void Add(Fixed &a, const Fixed &b, int n) {
  uint64_t carry = 0;
  for (int i = 0; i <= n; ++i) {
    const uint64_t t = static_cast<uint64_t>(a.word[i]) + b.word[i] + carry;
    a.word[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
}

// a - b for a >= b.
void Subtract(Fixed &a, const Fixed &b, int n) {
  uint32_t borrow = 0;
  for (int i = 0; i <= n; ++i) {
    const uint64_t t = static_cast<uint64_t>(a.word[i]) - b.word[i] - borrow;
    a.word[i] = static_cast<uint32_t>(t);
    borrow = static_cast<uint32_t>(t >> 63);
  }
}

// Product truncated to n fraction words (error below one unit of the last
// word); the integer parts stay small (below 4) in every use.
void Multiply(const Fixed &a, const Fixed &b, Fixed &out, int n) {
  uint32_t full[2 * kExactMaxWords + 2] = {};
  for (int i = 0; i <= n; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j <= n; ++j) {
      const uint64_t t = static_cast<uint64_t>(a.word[i]) * b.word[j] + full[i + j] + carry;
      full[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    full[i + n + 1] = static_cast<uint32_t>(carry);
  }
  for (int i = 0; i <= n; ++i) out.word[i] = full[i + n];
}

// Truncating division by a small integer.
void DivideBy(Fixed &a, uint32_t divisor, int n) {
  uint64_t remainder = 0;
  for (int i = n; i >= 0; --i) {
    const uint64_t current = (remainder << 32) | a.word[i];
    a.word[i] = static_cast<uint32_t>(current / divisor);
    remainder = current % divisor;
  }
}

// Taylor series of sin r (cosine == false) or cos r, 0 <= r <= pi/4. The
// terms decrease, so the alternating partial sums stay positive. Each term
// carries at most a few units of truncation error; with at most ~100 terms
// the sum is within 2^10 units of the last word of the exact value, given r
// within a few units.
void SineOrCosineSeries(const Fixed &r, bool cosine, Fixed &sum, int n) {
  Fixed square;
  Multiply(r, r, square, n);
  Fixed term;
  if (cosine) {
    SetInteger(term, n, 1);
  } else {
    term = r;
  }
  sum = term;
  uint32_t k = cosine ? 1 : 2;  // next term divides by k (k + 1)
  for (int i = 1;; ++i, k += 2) {
    Fixed next;
    Multiply(term, square, next, n);
    DivideBy(next, k * (k + 1), n);
    if (IsZero(next, n)) break;
    term = next;
    if (i % 2 == 1) {
      Subtract(sum, term, n);
    } else {
      Add(sum, term, n);
    }
  }
}

uint32_t BitAt(const uint32_t *words, int count, int bit) {
  if (bit < 0 || bit >= 32 * count) return 0;
  return (words[bit / 32] >> (bit % 32)) & 1u;
}

// Bits [offset, offset + 32) of a little-endian word array, zeros outside.
uint32_t WordAt(const uint32_t *words, int count, int offset) {
  const int index = offset >> 5;  // arithmetic shift: floor division
  const int shift = offset & 31;
  auto word = [&](int i) -> uint64_t { return (i >= 0 && i < count) ? words[i] : 0u; };
  const uint64_t pair = word(index) | (word(index + 1) << 32);
  return static_cast<uint32_t>(pair >> shift);
}

// x * 2/pi modulo 4 for x = mantissa * 2^exponent (mantissa < 2^53), with
// n fraction words. Words of 2/pi whose product with x is a multiple of 4
// are skipped; the words past the window contribute less than 2^-(32n+40).
void ReduceByQuarterTurns(uint64_t mantissa, int exponent, Fixed &y, int n) {
  const int first = exponent >= 2 ? (exponent - 2) / 32 : 0;  // first 2/pi word used
  const int count = n + 4;                                    // words used
  uint32_t window[kExactMaxWords + 4];
  for (int j = 0; j < count; ++j) window[j] = kTwoOverPiWords[first + count - 1 - j];

  // product = mantissa * window, an integer of count + 2 words.
  uint32_t product[kExactMaxWords + 6] = {};
  const uint32_t m[2] = {static_cast<uint32_t>(mantissa), static_cast<uint32_t>(mantissa >> 32)};
  for (int i = 0; i < 2; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < count; ++j) {
      const uint64_t t = static_cast<uint64_t>(m[i]) * window[j] + product[i + j] + carry;
      product[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    product[i + count] = static_cast<uint32_t>(carry);
  }
  // x * 2/pi = product * 2^-shift.
  const int shift = 32 * (first + count) - exponent;
  const int lowest = shift - 32 * n;  // bit of product that becomes the last fraction bit
  for (int i = 0; i <= n; ++i) y.word[i] = WordAt(product, count + 2, lowest + 32 * i);
  y.word[n] &= 3u;
}

// Rounds a value in (0, 2) held with n fraction words and an error below
// 2^10 units of the last word to the nearest double. Returns false when the
// value lies so close to a midpoint between two doubles that the error could
// decide either way (result is then the nearest double to the value held).
bool RoundToNearest(const uint32_t *word, int n, double &result) {
  const int bits = 32 * (n + 1);
  int top = bits - 1;
  while (top >= 0 && BitAt(word, n + 1, top) == 0) --top;
  if (top < 64 + 53) {  // below 2^-70 cannot happen for |x| >= 2^-27
    result = 0.0;
    return false;
  }
  uint64_t mantissa = 0;
  for (int b = top; b > top - 53; --b) mantissa = (mantissa << 1) | BitAt(word, n + 1, b);
  const uint32_t roundBit = BitAt(word, n + 1, top - 53);
  // The bits between the round bit and the error: all of them equal to the
  // round bit's complement means the value sits within 2^11 units of a
  // midpoint.
  bool nearMidpoint = true;
  for (int b = top - 54; b >= 11 && nearMidpoint; --b) {
    nearMidpoint = BitAt(word, n + 1, b) != roundBit;
  }
  mantissa += roundBit;
  // value = mantissa * 2^(top - 52 - 32n), in the normal range. Assembled
  // from its bits: a 64-bit integer to double conversion would take the x87
  // unit on 32-bit x86.
  int exponent = top - 32 * n;
  if (mantissa >> 53) {
    mantissa >>= 1;
    ++exponent;
  }
  const uint64_t resultBits =
      (static_cast<uint64_t>(1023 + exponent) << 52) | (mantissa & ((uint64_t{1} << 52) - 1));
  std::memcpy(&result, &resultBits, sizeof result);
  return !nearMidpoint;
}

}  // namespace

FixedPointSineCosine ExactSineOrCosineFixed(double x, bool cosine, int n) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int exponent = biased - 1075;  // |x| >= 2^-27 is never subnormal

  Fixed y;
  ReduceByQuarterTurns(mantissa, exponent, y, n);
  uint32_t quadrant = y.word[n];
  y.word[n] = 0;
  // Reduce to the nearest quarter turn: a fraction of 1/2 or more counts
  // from the next quadrant, backwards.
  const bool backwards = (y.word[n - 1] >> 31) != 0;
  if (backwards) {
    uint64_t carry = 1;
    for (int i = 0; i < n; ++i) {
      const uint64_t t = static_cast<uint64_t>(~y.word[i]) + carry;
      y.word[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    quadrant = (quadrant + 1) & 3u;
  }
  Fixed halfPi;
  for (int i = 0; i < n; ++i) halfPi.word[i] = kHalfPiFractionWords[n - 1 - i];
  halfPi.word[n] = 1;
  Fixed r;
  Multiply(y, halfPi, r, n);

  // |x| = quadrant * pi/2 +- r. sin: sin r, cos r, -sin r, -cos r by
  // quadrant; cos is sin a quadrant later.
  if (cosine) quadrant = (quadrant + 1) & 3u;
  const bool useCosine = (quadrant & 1u) != 0;
  bool negative = (quadrant & 2u) != 0;
  if (!useCosine && backwards) negative = !negative;
  if (!cosine && (bits >> 63) != 0) negative = !negative;  // sin(-x) = -sin x

  Fixed value;
  SineOrCosineSeries(r, useCosine, value, n);
  FixedPointSineCosine result{};
  std::memcpy(result.word, value.word, sizeof result.word);
  result.negative = negative;
  return result;
}

double ExactSineOrCosine(double x, bool cosine) {
  FixedPointSineCosine value = ExactSineOrCosineFixed(x, cosine, kExactFirstWords);
  double magnitude;
  if (!RoundToNearest(value.word, kExactFirstWords, magnitude)) {
    // No double is known to need this (the hardest cases need about 120
    // bits); taken only to stay correct should one exist.
    value = ExactSineOrCosineFixed(x, cosine, kExactMaxWords);
    RoundToNearest(value.word, kExactMaxWords, magnitude);
  }
  return value.negative ? -magnitude : magnitude;
}

}  // namespace tarvelo

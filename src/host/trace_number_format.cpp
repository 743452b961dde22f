// Exact "%.8e" (three-digit exponent) and "%.Nf" formatting without the C
// library. See trace_number_format.h for the contract.
//
// Scientific, fast path. A finite nonzero double is M * 2^e2 with
// M in [2^63, 2^64). With k an estimate of floor(log10 |value|) taken from the
// binary exponent, X = |value| * 10^(8-k) lies in [1e8, 2e9); the nine
// digits are X rounded to an integer (ties to even), and when X >= 1e9 the
// estimate was one too low and X is recomputed with the next power of ten.
// 10^s comes from a constant table as a 128-bit mantissa T_s in
// [2^127, 2^128), truncated (exact for 0 <= s <= 55), with binary exponent
// floor(s*log2(10)) - 127. The 192-bit product M*T_s is exact; dropping its
// low 64 bits and the truncation of T_s make the top 128 bits W a lower
// bound of X * 2^F (F ~ 96 fraction bits) that is short by less than 2 units.
// So the rounding is certain unless the fraction of W is half - 1 or half
// (a probability of about 2^-95 for a value that is not an exact tie); then
// an exact big-integer comparison of X with N + 1/2 decides. A result whose
// lower bound sits just below an integer boundary still rounds correctly,
// because being just below or just above an integer gives the same rounding.
//
// Fixed, fast path (|value| < 2^53): value = m * 2^e with e < 0 and m < 2^53,
// so value * 10^d = (m * 10^d) / 2^-e where m * 10^d < 2^83 is an exact
// 128-bit product: the integer part and the remainder are exact, no fallback.
// |value| >= 2^53 is an integer, printed exactly with big-integer arithmetic
// followed by d zeros.
#include "host/trace_number_format.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace tarvelo {
namespace {

using U32 = std::uint32_t;
using U64 = std::uint64_t;

// ---------------------------------------------------------------- 128 bits

struct U128 {
  U64 hi;
  U64 lo;
};

inline U128 Mul64(U64 a, U64 b) {
#if defined(__SIZEOF_INT128__)
  __extension__ typedef unsigned __int128 NativeU128;
  const NativeU128 p = static_cast<NativeU128>(a) * b;
  return {static_cast<U64>(p >> 64), static_cast<U64>(p)};
#else
  const U64 a_lo = a & 0xffffffffu, a_hi = a >> 32;
  const U64 b_lo = b & 0xffffffffu, b_hi = b >> 32;
  const U64 ll = a_lo * b_lo, lh = a_lo * b_hi;
  const U64 hl = a_hi * b_lo, hh = a_hi * b_hi;
  const U64 mid = (ll >> 32) + (lh & 0xffffffffu) + (hl & 0xffffffffu);
  return {hh + (lh >> 32) + (hl >> 32) + (mid >> 32), (mid << 32) | (ll & 0xffffffffu)};
#endif
}

// ------------------------------------------------------------- big integer

// Unsigned big integer with 32-bit limbs, least significant first. Usable at
// compile time (table generation) and at run time (exact slow paths). The
// largest number ever held is below 2^1101 (table generation); the run-time
// paths stay below 2^1030.
class Big {
 public:
  static constexpr int kMaxLimbs = 36;

  constexpr explicit Big(U64 v) {
    while (v != 0) {
      limb[limbCount++] = static_cast<U32>(v);
      v >>= 32;
    }
  }

  constexpr bool IsZero() const { return limbCount == 0; }

  constexpr void MulSmall(U32 f) {
    U64 carry = 0;
    for (int i = 0; i < limbCount; ++i) {
      const U64 t = static_cast<U64>(limb[i]) * f + carry;
      limb[i] = static_cast<U32>(t);
      carry = t >> 32;
    }
    if (carry != 0) limb[limbCount++] = static_cast<U32>(carry);
  }

  constexpr void MulPow5(int n) {
    constexpr U32 kPow5To13 = 1220703125u;  // 5^13, the largest below 2^32
    for (; n >= 13; n -= 13) MulSmall(kPow5To13);
    U32 f = 1;
    for (; n > 0; --n) f *= 5;
    if (f != 1) MulSmall(f);
  }

  constexpr void ShiftLeft(int bits) {
    if (limbCount == 0 || bits == 0) return;
    const int limbs = bits / 32, rem = bits % 32;
    if (rem != 0) {
      U32 carry = 0;
      for (int i = 0; i < limbCount; ++i) {
        const U32 next = limb[i] >> (32 - rem);
        limb[i] = (limb[i] << rem) | carry;
        carry = next;
      }
      if (carry != 0) limb[limbCount++] = carry;
    }
    if (limbs != 0) {
      for (int i = limbCount - 1; i >= 0; --i) limb[i + limbs] = limb[i];
      for (int i = 0; i < limbs; ++i) limb[i] = 0;
      limbCount += limbs;
    }
  }

  // Divides in place; returns the remainder.
  constexpr U32 DivSmall(U32 d) {
    U64 rem = 0;
    for (int i = limbCount - 1; i >= 0; --i) {
      const U64 cur = (rem << 32) | limb[i];
      limb[i] = static_cast<U32>(cur / d);
      rem = cur % d;
    }
    while (limbCount > 0 && limb[limbCount - 1] == 0) --limbCount;
    return static_cast<U32>(rem);
  }

  constexpr int BitLength() const {
    return limbCount == 0 ? 0 : (limbCount - 1) * 32 + std::bit_width(limb[limbCount - 1]);
  }

  constexpr bool Bit(int i) const {
    return i >= 0 && i / 32 < limbCount && ((limb[i / 32] >> (i % 32)) & 1u) != 0;
  }

  friend constexpr int Compare(const Big &a, const Big &b) {
    if (a.limbCount != b.limbCount) return a.limbCount < b.limbCount ? -1 : 1;
    for (int i = a.limbCount - 1; i >= 0; --i) {
      if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  U32 limb[kMaxLimbs] = {};
  int limbCount = 0;
};

// ------------------------------------------------------ table of 10^s

// s covers 8 - floor(log10 v) for every positive double v (k from -324 to
// 308), less one for the re-evaluation when the estimate of k is one low.
constexpr int kPow10Min = -300;
constexpr int kPow10Max = 332;
constexpr int kPow10Count = kPow10Max - kPow10Min + 1;
// T_s is exact (no bits truncated) for these s: 5^55 < 2^128 < 5^56.
constexpr int kPow10ExactMax = 55;
// Any 2^K with K - log2(5^300) >= 128 works for the negative powers.
constexpr int kReciprocalShift = 1100;

struct Pow10Mantissa {
  U64 hi;
  U64 lo;
};

// floor(e * log10(2)) for |e| <= 2620 and floor(e * log2(10)) for
// |e| <= 1233 (constants as in Dragonbox; arithmetic shift of negatives).
constexpr int FloorLog10Pow2(int e) { return (e * 315653) >> 20; }
constexpr int FloorLog2Pow10(int e) { return (e * 1741647) >> 19; }

// The 128 leading bits of x (x > 0), truncated.
constexpr Pow10Mantissa Top128(const Big &x) {
  const int length = x.BitLength();
  Pow10Mantissa r{0, 0};
  for (int i = 0; i < 128; ++i) {
    if (!x.Bit(length - 1 - i)) continue;
    if (i < 64) {
      r.hi |= U64{1} << (63 - i);
    } else {
      r.lo |= U64{1} << (127 - i);
    }
  }
  return r;
}

// 10^s = 5^s * 2^s; 10^-n = 2^-n / 5^n, with 1/5^n taken from
// floor(2^K / 5^n) = floor(floor(2^K / 5^(n-1)) / 5).
constexpr std::array<Pow10Mantissa, kPow10Count> MakePow10Table() {
  std::array<Pow10Mantissa, kPow10Count> table{};
  Big p(1);
  for (int s = 0; s <= kPow10Max; ++s) {
    table[s - kPow10Min] = Top128(p);
    p.MulSmall(5);
  }
  Big r(1);
  r.ShiftLeft(kReciprocalShift);
  for (int n = 1; n <= -kPow10Min; ++n) {
    r.DivSmall(5);
    table[-n - kPow10Min] = Top128(r);
  }
  return table;
}

constexpr std::array<Pow10Mantissa, kPow10Count> kPow10 = MakePow10Table();

// Compile-time proof that the binary exponent formula used at run time,
// 10^s ~ T_s * 2^(FloorLog2Pow10(s) - 127), matches the generated table, and
// that the table is exact exactly where the code assumes it.
constexpr bool Pow10TableIsConsistent() {
  Big p(1);
  for (int s = 0; s <= kPow10Max; ++s) {
    if (s + p.BitLength() - 128 != FloorLog2Pow10(s) - 127) return false;
    if ((p.BitLength() <= 128) != (s <= kPow10ExactMax)) return false;
    p.MulSmall(5);
  }
  Big r(1);
  r.ShiftLeft(kReciprocalShift);
  for (int n = 1; n <= -kPow10Min; ++n) {
    r.DivSmall(5);
    if (r.BitLength() < 129) return false;  // truncation keeps 128 bits
    if (-n + r.BitLength() - 128 - kReciprocalShift != FloorLog2Pow10(-n) - 127) {
      return false;
    }
  }
  return true;
}
static_assert(Pow10TableIsConsistent());

constexpr U64 kPow10U64[20] = {1ull,
                               10ull,
                               100ull,
                               1000ull,
                               10000ull,
                               100000ull,
                               1000000ull,
                               10000000ull,
                               100000000ull,
                               1000000000ull,
                               10000000000ull,
                               100000000000ull,
                               1000000000000ull,
                               10000000000000ull,
                               100000000000000ull,
                               1000000000000000ull,
                               10000000000000000ull,
                               100000000000000000ull,
                               1000000000000000000ull,
                               10000000000000000000ull};

// --------------------------------------------------------- digit output

constexpr std::array<char, 200> MakeDigitPairs() {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}
constexpr std::array<char, 200> kDigitPairs = MakeDigitPairs();

inline void Write2(char *out, U32 v) { std::memcpy(out, &kDigitPairs[2 * v], 2); }

inline void Write4(char *out, U32 v) {
  Write2(out, v / 100);
  Write2(out + 2, v % 100);
}

inline void Write8(char *out, U32 v) {
  Write4(out, v / 10000);
  Write4(out + 4, v % 10000);
}

// Writes exactly `width` digits of v (v < 10^width), right to left.
inline char *WriteFixedWidth(U64 v, int width, char *out) {
  char *p = out + width;
  while (p - out >= 2) {
    p -= 2;
    Write2(p, static_cast<U32>(v % 100));
    v /= 100;
  }
  if (p != out) *--p = static_cast<char>('0' + v);
  return out + width;
}

inline int DecimalLength(U64 v) {
  int n = 1;
  while (n < 20 && v >= kPow10U64[n]) ++n;
  return n;
}

inline char *WriteU64(U64 v, char *out) { return WriteFixedWidth(v, DecimalLength(v), out); }

char *WriteNonFinite(U64 bits, char *out) {
  // glibc spelling for both conversions, sign bit shown: inf, -inf, nan, -nan.
  if ((bits >> 63) != 0) *out++ = '-';
  const bool isNan = (bits & ((U64{1} << 52) - 1)) != 0;
  std::memcpy(out, isNan ? "nan" : "inf", 3);
  return out + 3;
}

struct Decoded {
  U64 m;  // |value| = m * 2^e
  int e;
};

inline Decoded Decode(U64 bits) {
  const U64 fraction = bits & ((U64{1} << 52) - 1);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  if (biased == 0) return {fraction, -1074};
  return {fraction | (U64{1} << 52), biased - 1075};
}

// ------------------------------------------------------------ scientific

// Exact decision for X = m * 2^e * 10^s whose integer part is N and whose
// fraction is too close to 1/2 for the fast path: returns 1 to round up.
[[gnu::noinline]] U64 RoundUpExact(U64 m, int e, int s, U64 n) {
  // Compare 2X = m * 2^(e+s+1) * 5^s with 2N + 1.
  Big lhs(m);
  Big rhs(2 * n + 1);
  const int a = e + s + 1;
  if (a > 0) {
    lhs.ShiftLeft(a);
  } else {
    rhs.ShiftLeft(-a);
  }
  if (s > 0) {
    lhs.MulPow5(s);
  } else {
    rhs.MulPow5(-s);
  }
  const int c = Compare(lhs, rhs);
  if (c != 0) return c > 0 ? 1 : 0;
  return n & 1;  // tie: to even
}

}  // namespace

char *FormatScientific8(double value, char *out) {
  const U64 bits = std::bit_cast<U64>(value);
  if (((bits >> 52) & 0x7ff) == 0x7ff) return WriteNonFinite(bits, out);
  if ((bits >> 63) != 0) *out++ = '-';
  if ((bits << 1) == 0) {
    std::memcpy(out, "0.00000000e+000", 15);
    return out + 15;
  }
  const Decoded d = Decode(bits);
  const int lz = std::countl_zero(d.m);
  const U64 mant = d.m << lz;  // in [2^63, 2^64)
  const int e2 = d.e - lz;     // |value| = mant * 2^e2

  int k = FloorLog10Pow2(e2 + 63);  // 10^k <= |value| < 2 * 10^(k+1)
  int s = 8 - k;
  U64 p2, p1, p0;
  int fracBits;  // fraction bits of X held in p2 (31..38)
  auto evaluate = [&] {
    const Pow10Mantissa &t = kPow10[s - kPow10Min];
    const U128 low = Mul64(mant, t.lo);
    const U128 high = Mul64(mant, t.hi);
    p0 = low.lo;
    p1 = low.hi + high.lo;
    p2 = high.hi + (p1 < low.hi ? 1 : 0);
    fracBits = -(e2 + FloorLog2Pow10(s) - 127) - 128;
  };
  evaluate();
  U64 n = p2 >> fracBits;
  if (n >= 1000000000u) {  // k was one low
    --s;
    ++k;
    evaluate();
    n = p2 >> fracBits;
  }
  const U64 fracHi = p2 & ((U64{1} << fracBits) - 1);
  const U64 halfHi = U64{1} << (fracBits - 1);
  const bool exactTable = s >= 0 && s <= kPow10ExactMax;
  U64 digits = n;
  if (fracHi > halfHi || (fracHi == halfHi && p1 != 0)) {
    ++digits;
  } else if (fracHi == halfHi) {
    // Fraction of W is exactly one half.
    if (exactTable) {
      digits += (p0 != 0 || (n & 1) != 0) ? 1 : 0;  // p0 is the exact rest
    } else {
      digits += RoundUpExact(d.m, d.e, s, n);
    }
  } else if (fracHi == halfHi - 1 && p1 == ~U64{0} && !exactTable) {
    // One unit below one half: the true value may reach or pass one half.
    digits += RoundUpExact(d.m, d.e, s, n);
  }
  if (digits == 1000000000u) {  // rounded up to the next power of ten
    digits = 100000000u;
    ++k;
  }

  const U32 v = static_cast<U32>(digits);
  const U32 lead = v / 100000000u;
  out[0] = static_cast<char>('0' + lead);
  out[1] = '.';
  Write8(out + 2, v - lead * 100000000u);
  out[10] = 'e';
  out[11] = k < 0 ? '-' : '+';
  const U32 ak = static_cast<U32>(k < 0 ? -k : k);
  out[12] = static_cast<char>('0' + ak / 100);
  Write2(out + 13, ak % 100);
  return out + 15;
}

// ----------------------------------------------------------------- fixed

namespace {

// Writes q / 10^D, a point and the D digits of q % 10^D (no point if D == 0).
template <int D>
char *WriteScaledU64(U64 q, char *out) {
  if constexpr (D == 0) {
    return WriteU64(q, out);
  } else {
    constexpr U64 kScale = kPow10U64[D];
    out = WriteU64(q / kScale, out);
    *out++ = '.';
    return WriteFixedWidth(q % kScale, D, out);
  }
}

char *WriteScaled(U64 q, int decimals, char *out) {
  switch (decimals) {
    case 0: return WriteScaledU64<0>(q, out);
    case 1: return WriteScaledU64<1>(q, out);
    case 2: return WriteScaledU64<2>(q, out);
    case 3: return WriteScaledU64<3>(q, out);
    case 4: return WriteScaledU64<4>(q, out);
    case 5: return WriteScaledU64<5>(q, out);
    case 6: return WriteScaledU64<6>(q, out);
    case 7: return WriteScaledU64<7>(q, out);
    case 8: return WriteScaledU64<8>(q, out);
    default: return WriteScaledU64<9>(q, out);
  }
}

// q = hi * 2^64 + lo >= 2^64 (below 2^84): all digits, the last `decimals`
// of them after a point.
[[gnu::noinline]] char *WriteScaledU128(U64 hi, U64 lo, int decimals, char *out) {
  // Split into base-10^9 chunks with 32-bit long division.
  U32 limbs[4] = {static_cast<U32>(lo), static_cast<U32>(lo >> 32), static_cast<U32>(hi),
                  static_cast<U32>(hi >> 32)};
  U32 chunks[5];
  int count = 0;
  for (bool nonzero = true; nonzero;) {
    U64 rem = 0;
    nonzero = false;
    for (int i = 3; i >= 0; --i) {
      const U64 cur = (rem << 32) | limbs[i];
      limbs[i] = static_cast<U32>(cur / 1000000000u);
      rem = cur % 1000000000u;
      nonzero = nonzero || limbs[i] != 0;
    }
    chunks[count++] = static_cast<U32>(rem);
  }
  char digits[48];
  char *p = WriteU64(chunks[count - 1], digits);
  for (int i = count - 2; i >= 0; --i) p = WriteFixedWidth(chunks[i], 9, p);
  const int length = static_cast<int>(p - digits);  // >= 20 > decimals
  const int integerLength = length - decimals;
  std::memcpy(out, digits, static_cast<size_t>(integerLength));
  out += integerLength;
  if (decimals > 0) {
    *out++ = '.';
    std::memcpy(out, digits + integerLength, static_cast<size_t>(decimals));
    out += decimals;
  }
  return out;
}

// |value| = m * 2^e with e >= 0: an integer, printed exactly.
[[gnu::noinline]] char *WriteInteger(U64 m, int e, int decimals, char *out) {
  if (e <= 11) {
    out = WriteU64(m << e, out);
  } else {
    Big b(m);
    b.ShiftLeft(e);
    U32 chunks[40];  // 2^1024 has 309 digits: 35 chunks of 9
    int count = 0;
    while (!b.IsZero()) chunks[count++] = b.DivSmall(1000000000u);
    out = WriteU64(chunks[count - 1], out);
    for (int i = count - 2; i >= 0; --i) out = WriteFixedWidth(chunks[i], 9, out);
  }
  if (decimals > 0) {
    *out++ = '.';
    std::memset(out, '0', static_cast<size_t>(decimals));
    out += decimals;
  }
  return out;
}

}  // namespace

char *FormatFixed(double value, int decimals, char *out) {
  if (decimals < 0) decimals = 0;
  if (decimals > 9) decimals = 9;
  const U64 bits = std::bit_cast<U64>(value);
  if (((bits >> 52) & 0x7ff) == 0x7ff) return WriteNonFinite(bits, out);
  if ((bits >> 63) != 0) *out++ = '-';
  const Decoded d = Decode(bits);
  if (d.e >= 0) return WriteInteger(d.m, d.e, decimals, out);
  const int shift = -d.e;
  // m * 10^decimals < 2^83: for shift >= 84 the value is below one half.
  if (d.m == 0 || shift >= 84) return WriteScaled(0, decimals, out);
  const U128 p = Mul64(d.m, kPow10U64[decimals]);
  U64 qHi, qLo;
  bool up;
  if (shift < 64) {
    qLo = (p.lo >> shift) | (p.hi << (64 - shift));
    qHi = p.hi >> shift;
    const U64 rem = p.lo & ((U64{1} << shift) - 1);
    const U64 half = U64{1} << (shift - 1);
    up = rem > half || (rem == half && (qLo & 1) != 0);
  } else if (shift == 64) {
    qLo = p.hi;
    qHi = 0;
    const U64 half = U64{1} << 63;
    up = p.lo > half || (p.lo == half && (qLo & 1) != 0);
  } else {
    const int s = shift - 64;  // 1..19
    qLo = p.hi >> s;
    qHi = 0;
    const U64 rem = p.hi & ((U64{1} << s) - 1);
    const U64 half = U64{1} << (s - 1);
    up = rem > half || (rem == half && (p.lo != 0 || (qLo & 1) != 0));
  }
  if (up && ++qLo == 0) ++qHi;
  if (qHi == 0) return WriteScaled(qLo, decimals, out);
  return WriteScaledU128(qHi, qLo, decimals, out);
}

}  // namespace tarvelo

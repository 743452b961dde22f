// FormatScientific8 / FormatFixed against glibc's snprintf, digit for digit.
#include "host/trace_number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace tarvelo {
namespace {

// glibc's "%.8e" with the exponent widened to three digits (Windows style).
std::string ReferenceScientific(double v) {
  // Builds the reference by post-processing glibc's output rather than hand-written rules, so the
  // formatter is held to glibc's rounding and only the exponent width differs.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.8e", v);
  std::string s(buf);
  const size_t e = s.find('e');
  // Infinities and NaNs print without an 'e', so they pass through unchanged.
  if (e == std::string::npos) return s;  // inf / nan
  // Skips the 'e' and its sign. For example, "2.50000000e+00" leaves "00", which is padded to
  // "000", giving "2.50000000e+000". Exponents of 100 or more already have three digits and are
  // left as they are.
  std::string digits = s.substr(e + 2);
  if (digits.size() < 3) digits = std::string(3 - digits.size(), '0') + digits;
  return s.substr(0, e + 2) + digits;
}

std::string ReferenceFixed(double v, int decimals) {
  // 400 characters covers the longest "%.*f" output used here. -DBL_MAX with 9 decimals needs 320:
  // 309 integer digits, a sign, a point and 9 decimals.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Runs the formatter into a buffer of exactly `capacity` characters followed
// by guard bytes, and checks that nothing was written past the returned end.
constexpr int kGuard = 16;

std::string Scientific(double v) {
  // The 16 bytes after the capacity are filled with '#'. Any byte past the returned end that is
  // not '#' was written by the formatter.
  char buf[kScientificMaxChars + kGuard];
  std::memset(buf, '#', sizeof buf);
  char *end = FormatScientific8(v, buf);
  const long n = end - buf;
  EXPECT_GT(n, 0);
  // The longest scientific output is 16 characters, as in "-1.79769313e+308".
  EXPECT_LE(n, 16);  // documented longest output
  for (size_t i = static_cast<size_t>(n); i < sizeof buf; ++i) {
    EXPECT_EQ(buf[i], '#') << "wrote past the end for " << v;
  }
  return std::string(buf, end);
}

std::string Fixed(double v, int decimals) {
  char buf[kFixedMaxChars + kGuard];
  std::memset(buf, '#', sizeof buf);
  char *end = FormatFixed(v, decimals, buf);
  const long n = end - buf;
  EXPECT_GT(n, 0);
  EXPECT_LE(n, kFixedMaxChars);
  for (size_t i = static_cast<size_t>(n); i < sizeof buf; ++i) {
    EXPECT_EQ(buf[i], '#') << "wrote past the end for " << v;
  }
  return std::string(buf, end);
}

// Cheap checks in the million-value loops (no gtest macro per value).
bool SameScientific(double v) {
  // No guard bytes and no gtest macros here, so a million calls stay cheap. On a mismatch, the
  // callers rerun the value through Scientific/Fixed to report it.
  char buf[kScientificMaxChars];
  char *end = FormatScientific8(v, buf);
  return std::string(buf, end) == ReferenceScientific(v);
}

bool SameFixed(double v, int decimals) {
  char buf[kFixedMaxChars];
  char *end = FormatFixed(v, decimals, buf);
  return std::string(buf, end) == ReferenceFixed(v, decimals);
}

// A fixed seed gives the same sequence on every run, so a reported bit pattern reproduces. Each
// call advances the state by a constant and then mixes it with xor-shifts and multiplies.
struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits and scales them by 2^-53, so every result is an exact multiple of 2^-53
  // in [0,1).
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1p-53; }  // [0,1)
  double Uniform(double lo, double hi) { return lo + (hi - lo) * Unit(); }
  // Reinterprets all 64 bits, so any sign, exponent or payload can come out, including subnormals,
  // infinities and NaNs.
  double Bits() { return std::bit_cast<double>(Next()); }
};

// Every special value, with both signs and both neighbours.
std::vector<double> SpecialValues() {
  std::vector<double> base = {
      0.0,
      std::numeric_limits<double>::denorm_min(),
      2 * std::numeric_limits<double>::denorm_min(),
      3 * std::numeric_limits<double>::denorm_min(),
      DBL_MIN - std::numeric_limits<double>::denorm_min(),  // max subnormal
      DBL_MIN,
      DBL_MAX,
      DBL_EPSILON,
      0.5,
      1.0,
      1.5,
      2.0,
      2.5,
      3.0,
      0.1,
      0.2,
      0.3,
      1.0 / 3.0,
      2.0 / 3.0,
      230.0,
      325.26953125,
      400.0,
      690.0,
      50.0,
      60.0,
      0.9999999995,
      9.999999995,
      9.9999999949999,
      999999999.5,
      9999999995.0,
      1e15,
      1e16,
      9007199254740992.0,
      9007199254740993.0,
      4503599627370495.5,
      4503599627370496.0,
      18446744073709551616.0,
      1e23,
      1e22,
      5e-324,
      1e-310,
      1.7976931348623157e308,
      2.2250738585072014e-308,
  };
  // Decimal strings outside the double range make strtod return an infinity or zero. The isfinite
  // filter below drops the infinities.
  for (int p = -324; p <= 308; ++p) {
    const std::string s = "1e" + std::to_string(p);
    base.push_back(std::strtod(s.c_str(), nullptr));
    // Values that round up to the next power of ten, and their neighbours.
    const std::string up = "9.999999995e" + std::to_string(p);
    // At nine significant digits this value carries into the next power of ten (9.99999999|5
    // rounds up to 1.00000000e(p+1)). The "low" value just below it must not carry.
    base.push_back(std::strtod(up.c_str(), nullptr));
    const std::string low = "9.9999999949999999e" + std::to_string(p);
    base.push_back(std::strtod(low.c_str(), nullptr));
    const std::string half = "5e" + std::to_string(p);
    base.push_back(std::strtod(half.c_str(), nullptr));
  }
  // Adds every power of two from the smallest subnormal, 2^-1074, up to 2^1023.
  for (int e = -1074; e <= 1023; ++e) base.push_back(std::ldexp(1.0, e));
  std::vector<double> all;
  for (double v : base) {
    // Takes v, its neighbour toward zero, and one and two steps above it. For v = 0 the step
    // toward zero gives 0 again, so duplicates are possible. Every finite entry is pushed with
    // both signs.
    for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, INFINITY),
                     std::nextafter(std::nextafter(v, INFINITY), INFINITY)}) {
      if (!std::isfinite(w)) continue;
      all.push_back(w);
      all.push_back(-w);
    }
  }
  return all;
}

// Doubles exactly halfway between two 9-significant-digit decimals:
// (2d+1)/2 * 10^j with d a 9-digit integer, where representable.
std::vector<double> ScientificTies() {
  // 1234567885 lies halfway between 1.23456788e9 and 1.23456789e9, and 1234567895 lies halfway
  // between 1.23456789e9 and 1.23456790e9.
  std::vector<double> ties = {1234567885.0, 1234567895.0, 9999999995.0,
                              1000000005.0, 1000000015.0, 0.1234567890625};
  SplitMix64 rng{42};
  // j >= 0: (2d+1) * 5^j * 2^(j-1) is exact while (2d+1) * 5^j < 2^53.
  for (int j = 0; j <= 8; ++j) {
    for (int i = 0; i < 2000; ++i) {
      // d spans the 9-digit integers 100000000 to 999999999. With j = 0 and d = 123456788 the
      // pushed value is 246913577 * 2^-1 = 123456788.5, an exact nine-digit tie.
      const std::uint64_t d = 100000000 + rng.Next() % 900000000;
      double p5 = 1;
      for (int t = 0; t < j; ++t) p5 *= 5;
      ties.push_back(std::ldexp(static_cast<double>(2 * d + 1) * p5, j - 1));
    }
  }
  // j < 0: (2d+1) = c * 5^|j| with c odd, value c * 2^(j-1).
  for (int n = 1; n <= 13; ++n) {
    double p5 = 1;
    for (int t = 0; t < n; ++t) p5 *= 5;
    // c ranges so that c * 5^n stays an odd 10-digit number, from 200000001 to 1999999999. For n =
    // 13 this leaves only c = 1.
    const auto lo = static_cast<std::uint64_t>(std::ceil(200000001.0 / p5));
    const auto hi = static_cast<std::uint64_t>(std::floor(1999999999.0 / p5));
    // Once 5^n is too large for any c to fit, the range is empty and n is skipped.
    if (lo > hi) continue;
    for (int i = 0; i < 2000; ++i) {
      std::uint64_t c = lo + rng.Next() % (hi - lo + 1);
      // Makes c odd. At the upper end it steps down instead of up, so c stays within [lo, hi].
      if (c % 2 == 0) c = c == hi ? c - 1 : c + 1;
      if (c % 5 == 0) continue;
      ties.push_back(std::ldexp(static_cast<double>(c), -n - 1));
    }
  }
  return ties;
}

TEST(TraceNumberFormat, ScientificExamples) {
  EXPECT_EQ(Scientific(2.5), "2.50000000e+000");
  EXPECT_EQ(Scientific(-0.5), "-5.00000000e-001");
  EXPECT_EQ(Scientific(0.0), "0.00000000e+000");
  EXPECT_EQ(Scientific(-0.0), "-0.00000000e+000");
  EXPECT_EQ(Scientific(1e-310), "1.00000000e-310");
  EXPECT_EQ(Scientific(5e-324), "4.94065646e-324");
  EXPECT_EQ(Scientific(DBL_MAX), "1.79769313e+308");
  EXPECT_EQ(Scientific(-DBL_MAX), "-1.79769313e+308");
  EXPECT_EQ(Scientific(9.999999995e5), "1.00000000e+006");
  // 1.23456788|5 rounds to the even last digit 8, and 1.23456789|5 rounds up to 1.23456790.
  EXPECT_EQ(Scientific(1234567885.0), "1.23456788e+009");  // tie to even
  EXPECT_EQ(Scientific(1234567895.0), "1.23456790e+009");  // tie to even
  EXPECT_EQ(Scientific(1e100), "1.00000000e+100");
}

TEST(TraceNumberFormat, FixedExamples) {
  EXPECT_EQ(Fixed(0.0, 8), "0.00000000");
  EXPECT_EQ(Fixed(-0.0, 8), "-0.00000000");
  // The value rounds to zero but keeps its minus sign, as glibc does.
  EXPECT_EQ(Fixed(-1e-10, 8), "-0.00000000");
  EXPECT_EQ(Fixed(1.5, 6), "1.500000");
  // 0.001953125 is 2^-9 exactly. At 8 decimals it is the tie 0.00195312|5, and the even digit 2 is
  // kept.
  EXPECT_EQ(Fixed(0.001953125, 8), "0.00195312");  // tie to even
  EXPECT_EQ(Fixed(2.5, 0), "2");
  EXPECT_EQ(Fixed(-0.4, 0), "-0");
  EXPECT_EQ(Fixed(1e300, 8), ReferenceFixed(1e300, 8));
  // 320 characters: a sign, 309 integer digits, a point and 9 decimals.
  EXPECT_EQ(Fixed(-DBL_MAX, 9).size(), 320u);
  // Decimal counts outside 0 to 9 are clamped rather than rejected, as this line and the next one
  // show.
  EXPECT_EQ(Fixed(1.25, -3), "1");           // clamped to 0 decimals
  EXPECT_EQ(Fixed(0.1, 12), "0.100000000");  // clamped to 9 decimals
}

TEST(TraceNumberFormat, NonFiniteSpelledAsGlibc) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double negNan = std::copysign(nan, -1.0);
  const double snan = std::bit_cast<double>(0x7ff0000000000001ull);
  const double negPayload = std::bit_cast<double>(0xfff8dead00000001ull);
  EXPECT_EQ(Scientific(inf), "inf");
  EXPECT_EQ(Scientific(-inf), "-inf");
  EXPECT_EQ(Scientific(nan), "nan");
  // glibc spells a NaN with the sign bit set as "-nan" and ignores the payload. The formatter must
  // do the same.
  EXPECT_EQ(Scientific(negNan), "-nan");
  EXPECT_EQ(Scientific(snan), "nan");
  EXPECT_EQ(Scientific(negPayload), "-nan");
  for (int d : {0, 6, 8, 9}) {
    EXPECT_EQ(Fixed(inf, d), "inf");
    EXPECT_EQ(Fixed(-inf, d), "-inf");
    EXPECT_EQ(Fixed(nan, d), "nan");
    EXPECT_EQ(Fixed(negNan, d), "-nan");
  }
  for (double v : {inf, -inf, nan, negNan, snan, negPayload}) {
    EXPECT_EQ(Scientific(v), ReferenceScientific(v));
    EXPECT_EQ(Fixed(v, 8), ReferenceFixed(v, 8));
    EXPECT_EQ(Fixed(v, 6), ReferenceFixed(v, 6));
  }
}

TEST(TraceNumberFormat, ScientificSpecialValues) {
  const std::vector<double> values = SpecialValues();
  for (double v : values) {
    ASSERT_EQ(Scientific(v), ReferenceScientific(v))
        << "bits 0x" << std::hex << std::bit_cast<std::uint64_t>(v);
  }
}

TEST(TraceNumberFormat, ScientificTies) {
  const std::vector<double> ties = ScientificTies();
  // The generators produce about 18000 draws for j >= 0 plus up to 2000 for each usable n, which
  // is why this threshold holds.
  ASSERT_GT(ties.size(), 20000u);
  int exactTies = 0;
  for (double v : ties) {
    for (double w : {v, -v, std::nextafter(v, 0.0), std::nextafter(v, INFINITY)}) {
      ASSERT_EQ(Scientific(w), ReferenceScientific(w))
          << "bits 0x" << std::hex << std::bit_cast<std::uint64_t>(w);
    }
    // Count the values that really are ties (17 significant digits show it).
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.16e", v);
    // In "%.16e" the characters at 10 to 16 are significant digits 10 to 16. A true nine-digit tie
    // shows a 5 followed by zeros there. This check holds only because every generated tie is
    // positive.
    if (std::string(buf).substr(10, 7) == "5000000") ++exactTies;
  }
  EXPECT_GT(exactTies, 10000);
}

TEST(TraceNumberFormat, ScientificRandomBitPatterns) {
  SplitMix64 rng{0x5eed};
  constexpr int kCount = 1000000;
  int mismatches = 0;
  for (int i = 0; i < kCount; ++i) {
    const double v = rng.Bits();  // includes inf/nan patterns
    // Only the first ten mismatches are reported, and Scientific runs only for those, which keeps
    // the output bounded.
    if (!SameScientific(v) && ++mismatches <= 10) {
      ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint64_t>(v) << ": "
                    << Scientific(v) << " vs " << ReferenceScientific(v);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(TraceNumberFormat, ScientificRandomTypicalValues) {
  SplitMix64 rng{0x7a11};
  constexpr int kCount = 1000000;
  int mismatches = 0;
  for (int i = 0; i < kCount; ++i) {
    double v;
    switch (i % 8) {
      case 0: v = rng.Uniform(-1000.0, 1000.0); break;  // voltages
      case 1: v = rng.Uniform(-50.0, 50.0); break;      // currents
      case 2: v = rng.Uniform(-2.0, 2.0); break;        // per unit
      case 3: v = rng.Uniform(-1e-3, 1e-3); break;      // small
      case 4:
        v = std::ldexp(rng.Uniform(1.0, 2.0),  // any scale
                       static_cast<int>(rng.Next() % 2098) - 1074);
        break;
      // Halves of integers below 1e10, such as 123456788.5, land on nine-digit ties.
      case 5: v = static_cast<double>(rng.Next() % 20000000000ull) * 0.5; break;
      case 6: v = static_cast<double>(rng.Next() % 100000) / 1000.0; break;
      default:
        v = std::ldexp(static_cast<double>(rng.Next() % (1u << 20)),  // short
                       static_cast<int>(rng.Next() % 120) - 80);
        break;
    }
    if (!SameScientific(v) && ++mismatches <= 10) {
      ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint64_t>(v) << ": "
                    << Scientific(v) << " vs " << ReferenceScientific(v);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(TraceNumberFormat, FixedSpecialValues) {
  const std::vector<double> values = SpecialValues();
  for (double v : values) {
    for (int d = 0; d <= 9; ++d) {
      ASSERT_EQ(Fixed(v, d), ReferenceFixed(v, d))
          << d << " decimals, bits 0x" << std::hex << std::bit_cast<std::uint64_t>(v);
    }
  }
}

TEST(TraceNumberFormat, FixedTies) {
  // value * 10^d exactly halfway: odd multiples c of 2^-(d+1), since
  // c * 10^d / 2^(d+1) = c * 5^d / 2. One in three gets up to 29 more
  // fraction bits (not ties); large c make value * 10^d exceed 2^64.
  SplitMix64 rng{7};
  for (int d = 0; d <= 9; ++d) {
    for (int i = 0; i < 4000; ++i) {
      // The shift of 11 to 50 bits leaves an integer of 53 down to 14 bits, and the OR makes it
      // odd, as the tie construction needs.
      const std::uint64_t c = (rng.Next() >> (11 + rng.Next() % 40)) | 1;
      const int e = -(d + 1) - static_cast<int>(i % 3 == 0 ? rng.Next() % 30 : 0);
      const double v = std::ldexp(static_cast<double>(c), e);
      for (double w : {v, -v, std::nextafter(v, 0.0), std::nextafter(v, INFINITY)}) {
        ASSERT_EQ(Fixed(w, d), ReferenceFixed(w, d))
            << d << " decimals, bits 0x" << std::hex << std::bit_cast<std::uint64_t>(w);
      }
    }
  }
}

TEST(TraceNumberFormat, FixedRandomTimes) {
  // The time column: [0, 10) s, also multiples of typical sample periods.
  SplitMix64 rng{0x71e};
  constexpr int kCount = 1000000;
  int mismatches = 0;
  for (int i = 0; i < kCount; ++i) {
    double v;
    switch (i % 4) {
      case 0: v = rng.Uniform(0.0, 10.0); break;
      // Multiples of 50 µs below 10 s.
      case 1: v = static_cast<double>(rng.Next() % 200000) * 50e-6; break;
      case 2: v = static_cast<double>(rng.Next() % 1000000) * 1e-5; break;
      default: v = rng.Uniform(-1000.0, 1000.0); break;
    }
    // Odd i uses 8 decimals and even i uses 6. Because the case is i % 4, cases 0 and 2 always
    // print with 6 decimals and cases 1 and 3 always with 8.
    const int d = (i & 1) != 0 ? 8 : 6;
    if (!SameFixed(v, d) && ++mismatches <= 10) {
      ADD_FAILURE() << d << " decimals, bits 0x" << std::hex << std::bit_cast<std::uint64_t>(v)
                    << ": " << Fixed(v, d) << " vs " << ReferenceFixed(v, d);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(TraceNumberFormat, FixedRandomBitPatterns) {
  // Whole range; large values print hundreds of digits, so fewer of them.
  SplitMix64 rng{0xb175};
  constexpr int kCount = 200000;
  int mismatches = 0;
  for (int i = 0; i < kCount; ++i) {
    double v = rng.Bits();
    if (i % 2 == 0) {  // bias to magnitudes where digits show: 2^-40..2^90
      // The exponent 0 to 130 minus 40 gives magnitudes from 2^-40 to 2^90, with a random sign.
      v = std::ldexp(rng.Uniform(1.0, 2.0), static_cast<int>(rng.Next() % 131) - 40);
      if (rng.Next() & 1) v = -v;
    }
    // The decimal count is drawn from 0 to 9, the range the formatter accepts without clamping.
    const int d = static_cast<int>(rng.Next() % 10);
    if (!SameFixed(v, d) && ++mismatches <= 10) {
      ADD_FAILURE() << d << " decimals, bits 0x" << std::hex << std::bit_cast<std::uint64_t>(v)
                    << ": " << Fixed(v, d) << " vs " << ReferenceFixed(v, d);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace tarvelo

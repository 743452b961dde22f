// The library's own sine, cosine and fused multiply-add: exact where they
// must be, and equal to the C library's results they stand in for.
#include "frame/trig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tarvelo {
namespace {

constexpr double kTwoPi = 6.283185307179586;

uint64_t Bits(double x) {
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

// A fixed-seed generator, so a failure names an argument that reproduces.
struct Random {
  uint64_t state;
  uint64_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 11;  // 53 bits
  }
  double Unit() { return static_cast<double>(Next()) * 0x1p-53; }
  double Signed(int exponentSpan) {
    const double magnitude = std::ldexp(0.5 + 0.5 * Unit(), static_cast<int>(Next() % exponentSpan) -
                                                                exponentSpan / 2);
    return (Next() & 1) ? -magnitude : magnitude;
  }
};

TEST(FusedMultiplyAdd, RoundsOnceInHandPickedCases) {
  struct Case {
    double a, b, c, expected;
  };
  const Case cases[] = {
      // (1 + 2^-52)(1 - 2^-52) - 1 = -2^-104: lost entirely without fusion.
      {1.0 + 0x1p-52, 1.0 - 0x1p-52, -1.0, -0x1p-104},
      // The product 1.5 + 2^-52 + 2^-53 lies halfway between two doubles:
      // alone it rounds to the even one, the sign of a tiny addend decides.
      {1.0 + 0x1p-52, 1.5, 0.0, 1.5 + 0x1p-51},
      {1.0 + 0x1p-52, 1.5, -0x1p-150, 1.5 + 0x1p-52},
      {1.0 + 0x1p-52, 1.5, 0x1p-150, 1.5 + 0x1p-51},
      // Complete cancellation gives +0.
      {3.0, 0.5, -1.5, 0.0},
      {0.0, 5.0, -2.0, -2.0},
  };
  for (const Case &c : cases) {
    const double result = FusedMultiplyAdd(c.a, c.b, c.c);
    EXPECT_EQ(Bits(result), Bits(c.expected))
        << std::hexfloat << c.a << " * " << c.b << " + " << c.c << " = " << result;
  }
}

TEST(FusedMultiplyAdd, EqualsTheCLibraryFmaOnMillionsOfOperands) {
  Random random{0x5eed};
  int mismatches = 0;
  for (int k = 0; k < 3000000 && mismatches < 5; ++k) {
    const double a = random.Signed(200);
    const double b = random.Signed(200);
    double c;
    switch (k % 3) {
      case 0:  // near-total cancellation of the product
        c = -(a * b) * (1.0 + (static_cast<double>(random.Next() % 17) - 8.0) * 0x1p-52);
        break;
      case 1:  // an unrelated addend of any size
        c = random.Signed(300);
        break;
      default:  // an addend a little below the product
        c = -(a * b) + std::ldexp(a * b, -static_cast<int>(random.Next() % 120));
    }
    const double expected = std::fma(a, b, c);
    const double result = FusedMultiplyAdd(a, b, c);
    if (Bits(result) != Bits(expected)) {
      ++mismatches;
      ADD_FAILURE() << std::hexfloat << a << " * " << b << " + " << c << ": " << result
                    << ", fma gives " << expected;
    }
  }
}

TEST(SineCosine, ExactAtTheRangeBoundaries) {
  struct Case {
    double x, sine, cosine;
  };
  const Case cases[] = {
      {0.0, 0.0, 1.0},
      {0x1p-30, 0x1p-30, 1.0},
      {M_PI / 2, 1.0, 6.123233995736766e-17},
      {M_PI, 1.2246467991473532e-16, -1.0},
      {3 * M_PI / 2, -1.0, -1.8369701987210297e-16},
      {-M_PI / 2, -1.0, 6.123233995736766e-17},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Bits(Sine(c.x)), Bits(c.sine)) << "sin " << c.x;
    EXPECT_EQ(Bits(Cosine(c.x)), Bits(c.cosine)) << "cos " << c.x;
  }
}

// Holds on every processor: within 0.52 units in the last place of the
// extended-precision value.
TEST(SineCosine, AccurateToTheLastBitOverTheAngleRange) {
  Random random{0xa11e};
  double worst = 0.0;
  for (int k = 0; k < 1000000; ++k) {
    const double x = random.Unit() * kTwoPi;
    for (int f = 0; f < 2; ++f) {
      const double value = f == 0 ? Sine(x) : Cosine(x);
      const long double exact = f == 0 ? sinl(x) : cosl(x);
      const double ulp = std::ldexp(1.0, std::ilogb(static_cast<double>(exact)) - 52);
      const double error = static_cast<double>(std::fabs(static_cast<long double>(value) - exact)) / ulp;
      if (error > worst) worst = error;
    }
  }
  EXPECT_LT(worst, 0.52);
}

// The reference runs were made with glibc's sine and cosine on its fused
// multiply-add code path; on a processor where glibc takes that path, the
// library's results must be the same bits for every angle.
TEST(SineCosine, EqualGlibcOnItsFusedMultiplyAddPathOverTheAngleRange) {
#if defined(__x86_64__) && defined(__GLIBC__)
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("fma") || !__builtin_cpu_supports("avx2")) {
    GTEST_SKIP() << "this processor lacks FMA/AVX2: glibc computes sin/cos on another code path";
  }
#else
  GTEST_SKIP() << "needs glibc on x86-64 to compare with";
#endif
  double (*volatile sine)(double) = std::sin;  // called out of line, never folded
  double (*volatile cosine)(double) = std::cos;
  Random random{0x7e57};
  int mismatches = 0;
  for (int k = 0; k < 4000000 && mismatches < 5; ++k) {
    // Uniform angles, and every eighth one next to a quadrant boundary.
    double x = random.Unit() * kTwoPi;
    if (k % 8 == 0) x = std::nextafter(static_cast<double>(k % 5) * (M_PI / 2), k % 16 ? 7.0 : -1.0);
    if (x < 0.0) x = 0.0;
    if (Bits(Sine(x)) != Bits(sine(x)) || Bits(Cosine(x)) != Bits(cosine(x))) {
      ++mismatches;
      ADD_FAILURE() << std::hexfloat << "x = " << x << ": " << Sine(x) << ", " << Cosine(x)
                    << " vs glibc " << sine(x) << ", " << cosine(x);
    }
  }
}

}  // namespace
}  // namespace tarvelo

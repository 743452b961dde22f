// The library's sine and cosine must be correctly rounded: every result is
// compared bit for bit with MPFR's mpfr_sin/mpfr_cos (rounded to nearest).
#include "numeric/trig.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "numeric/trig_exact.h"
#include "numeric/trig_table.h"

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
};

// MPFR's correctly rounded results, through a 53-bit MPFR number.
class Reference {
 public:
  Reference() {
    mpfr_init2(argument, 53);
    mpfr_init2(value, 53);
  }
  ~Reference() {
    mpfr_clear(argument);
    mpfr_clear(value);
  }
  Reference(const Reference &) = delete;
  Reference &operator=(const Reference &) = delete;

  double Sine(double x) {
    mpfr_set_d(argument, x, MPFR_RNDN);
    mpfr_sin(value, argument, MPFR_RNDN);
    return mpfr_get_d(value, MPFR_RNDN);
  }
  double Cosine(double x) {
    mpfr_set_d(argument, x, MPFR_RNDN);
    mpfr_cos(value, argument, MPFR_RNDN);
    return mpfr_get_d(value, MPFR_RNDN);
  }

 private:
  mpfr_t argument, value;
};

// Compares Sine and Cosine with MPFR on every argument; names the first few
// that differ.
void ExpectCorrectlyRounded(const std::vector<double> &arguments) {
  Reference reference;
  int mismatches = 0;
  for (double x : arguments) {
    const double sine = Sine(x), cosine = Cosine(x);
    const double wantSine = reference.Sine(x), wantCosine = reference.Cosine(x);
    if (Bits(sine) != Bits(wantSine) || Bits(cosine) != Bits(wantCosine)) {
      if (++mismatches > 5) continue;
      ADD_FAILURE() << std::hexfloat << "x = " << x << ": sin " << sine << " (MPFR " << wantSine
                    << "), cos " << cosine << " (MPFR " << wantCosine << ")";
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(SineCosineConstants, EqualMpfrToTheLastBit) {
  mpfr_t exact, rest;
  mpfr_init2(exact, 2400);
  mpfr_init2(rest, 2400);
  for (int m = 0; m < kSinePoints; ++m) {
    mpfr_set_si(rest, m, MPFR_RNDN);
    mpfr_sinu(exact, rest, kSinePoints, MPFR_RNDN);  // sin(2 pi m/512)
    const double hi = mpfr_get_d(exact, MPFR_RNDN);
    mpfr_sub_d(rest, exact, hi, MPFR_RNDN);
    const double lo = mpfr_get_d(rest, MPFR_RNDN);
    EXPECT_EQ(Bits(kSineTable[m].hi), Bits(hi)) << "entry " << m;
    EXPECT_EQ(Bits(kSineTable[m].lo), Bits(lo)) << "entry " << m;
  }

  // Word lists: fraction * 2^32, integer part, repeat.
  auto expectWords = [&](const uint32_t *words, int count, const char *name) {
    for (int w = 0; w < count; ++w) {
      mpfr_mul_2ui(exact, exact, 32, MPFR_RNDN);
      const unsigned long word = mpfr_get_ui(exact, MPFR_RNDZ);
      mpfr_sub_ui(exact, exact, word, MPFR_RNDN);
      EXPECT_EQ(words[w], word) << name << " word " << w;
    }
  };
  mpfr_const_pi(exact, MPFR_RNDN);
  mpfr_ui_div(exact, 2, exact, MPFR_RNDN);
  expectWords(kTwoOverPiWords, kTwoOverPiWordCount, "2/pi");
  mpfr_const_pi(exact, MPFR_RNDN);
  mpfr_div_2ui(exact, exact, 1, MPFR_RNDN);
  mpfr_sub_ui(exact, exact, 1, MPFR_RNDN);
  expectWords(kHalfPiFractionWords, kHalfPiFractionWordCount, "pi/2");
  mpfr_clear(exact);
  mpfr_clear(rest);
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

TEST(SineCosine, NonFiniteArgumentsGiveNaNAndZeroKeepsItsSign) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double x : {std::numeric_limits<double>::quiet_NaN(),
                   -std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
    EXPECT_TRUE(std::isnan(Sine(x))) << x;
    EXPECT_TRUE(std::isnan(Cosine(x))) << x;
  }
  EXPECT_EQ(Bits(Sine(-0.0)), Bits(-0.0));
  EXPECT_EQ(Bits(Cosine(-0.0)), Bits(1.0));
}

TEST(SineCosine, CorrectlyRoundedOnRandomAnglesOfOneTurn) {
  Random random{0x7e57};
  std::vector<double> arguments(2000000);
  for (double &x : arguments) x = random.Unit() * kTwoPi;
  ExpectCorrectlyRounded(arguments);
}

TEST(SineCosine, CorrectlyRoundedOnRandomArgumentsUpToEight) {
  Random random{0xe16};
  std::vector<double> arguments(1000000);
  for (double &x : arguments) x = (random.Unit() - 0.5) * 16.0;
  ExpectCorrectlyRounded(arguments);
}

// Next to a multiple of pi/2 the reduced argument loses most of its leading
// bits, and next to a multiple of pi/4 sine and cosine swap their roles;
// next to a multiple of pi/256 the table value is taken as it is.
TEST(SineCosine, CorrectlyRoundedNearMultiplesOfQuarterPi) {
  std::vector<double> arguments;
  for (int k = -12; k <= 12; ++k) {
    const double center = k * (M_PI / 4);
    double below = center, above = center;
    for (int step = 0; step < 3000; ++step) {
      arguments.push_back(below);
      arguments.push_back(above);
      below = std::nextafter(below, -100.0);
      above = std::nextafter(above, 100.0);
    }
    for (int e = 10; e <= 60; ++e) {
      arguments.push_back(center + std::ldexp(1.0, -e));
      arguments.push_back(center - std::ldexp(1.0, -e));
    }
  }
  for (int m = -2048; m <= 2048; ++m) {
    const double center = m * (M_PI / 256);
    arguments.push_back(center);
    arguments.push_back(std::nextafter(center, 100.0));
    arguments.push_back(center + M_PI / 512);  // the middle between two table points
    arguments.push_back(std::nextafter(center + M_PI / 512, -100.0));
  }
  ExpectCorrectlyRounded(arguments);
}

TEST(SineCosine, CorrectlyRoundedOnTinyArguments) {
  std::vector<double> arguments = {
      std::numeric_limits<double>::denorm_min(), 0x1p-1060, 0x1.8p-1030,
      std::numeric_limits<double>::min(),        0x1p-500,  0x1p-60};
  // Both sides of 2^-27, where sin x stops being x and cos x stops being 1.
  for (double center : {0x1p-27, 0x1.6a09e667f3bcdp-27, 0x1p-26}) {
    double below = center, above = center;
    for (int step = 0; step < 2000; ++step) {
      arguments.push_back(below);
      arguments.push_back(above);
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, 1.0);
    }
  }
  Random random{0x71ee};
  for (int k = 0; k < 100000; ++k) {
    arguments.push_back(
        std::ldexp(1.0 + random.Unit(), -30 + static_cast<int>(random.Next() % 25)));
  }
  const size_t count = arguments.size();
  for (size_t k = 0; k < count; ++k) arguments.push_back(-arguments[k]);
  ExpectCorrectlyRounded(arguments);
}

// Arguments whose exact sine or cosine lies within 2^-100 (relative) of the
// midpoint between two doubles, made with MPFR: just above 2^-27, x - sin x
// is about x^3/6 and 1 - cos x about x^2/2, so solving x - sin x = (j + 1/2)
// ulp(x) or 1 - cos x = (j + 1/2) 2^-53 and rounding the root to a double
// gives one (the value moves by far less than an ulp per step in x). The
// double-double result cannot decide these; the exact path must.
std::vector<double> HardToRoundArguments() {
  std::vector<double> arguments;
  mpfr_t x, f, slope, target;
  mpfr_inits2(300, x, f, slope, target, static_cast<mpfr_ptr>(nullptr));
  for (int cosine = 0; cosine < 2; ++cosine) {
    for (int exponent = -27; exponent <= -23; ++exponent) {
      for (int j = 0; j < 6; ++j) {
        // Sine: x in [2^e, 2^(e+1)), ulp 2^(e-52). Cosine: results in [1/2, 1), ulp 2^-53.
        mpfr_set_ui(target, 2 * j + 1, MPFR_RNDN);
        mpfr_mul_2si(target, target, cosine ? -54 : exponent - 53, MPFR_RNDN);
        // Start from x^3/6 = target (sine) or x^2/2 = target (cosine).
        const double t = mpfr_get_d(target, MPFR_RNDN);
        mpfr_set_d(x, cosine ? std::sqrt(2.0 * t) : std::cbrt(6.0 * t), MPFR_RNDN);
        for (int newton = 0; newton < 60; ++newton) {
          if (cosine) {
            mpfr_cos(f, x, MPFR_RNDN);  // g = 1 - cos x - target, g' = sin x
            mpfr_ui_sub(f, 1, f, MPFR_RNDN);
            mpfr_sin(slope, x, MPFR_RNDN);
          } else {
            mpfr_sin(f, x, MPFR_RNDN);  // g = x - sin x - target, g' = 1 - cos x
            mpfr_sub(f, x, f, MPFR_RNDN);
            mpfr_cos(slope, x, MPFR_RNDN);
            mpfr_ui_sub(slope, 1, slope, MPFR_RNDN);
          }
          mpfr_sub(f, f, target, MPFR_RNDN);
          mpfr_div(f, f, slope, MPFR_RNDN);
          mpfr_sub(x, x, f, MPFR_RNDN);
        }
        const double root = mpfr_get_d(x, MPFR_RNDN);
        const int rootExponent = std::ilogb(root);
        if (!cosine && rootExponent != exponent) continue;  // target outside this binade
        if (cosine && (rootExponent != exponent || root < 0x1p-27)) continue;
        arguments.push_back(root);
        arguments.push_back(-root);
      }
    }
  }
  mpfr_clears(x, f, slope, target, static_cast<mpfr_ptr>(nullptr));
  return arguments;
}

TEST(SineCosine, CorrectlyRoundedWhereTheDoubleDoubleCannotDecide) {
  const std::vector<double> hard = HardToRoundArguments();
  ASSERT_GE(hard.size(), 20u);
  // And arguments of one turn that reached the exact path in a search over
  // 4e7 random angles.
  std::vector<double> arguments = {
      0x1.185e18dd296cfp+1, 0x1.8d205e0c5b614p+0, 0x1.78a24c3432241p+2, 0x1.39c3423d6dc44p+2,
      0x1.95ca726e7664ap+1, 0x1.208af8c4f274p-3,  0x1.30605a3bee54ep+2, 0x1.979d56c045514p+1,
      0x1.aabbdd59bceaap-4, 0x1.3701f0d5f4ac4p-1, 0x1.5a1a4194c1929p+1, 0x1.4004a29aacbcbp+2,
      0x1.5c097f7553e5p+2,  0x1.e192104b9669p-6,
  };
  arguments.insert(arguments.end(), hard.begin(), hard.end());
  ExpectCorrectlyRounded(arguments);

  // The exact path alone agrees as well.
  Reference reference;
  for (double x : arguments) {
    EXPECT_EQ(Bits(ExactSineOrCosine(x, false)), Bits(reference.Sine(x))) << std::hexfloat << x;
    EXPECT_EQ(Bits(ExactSineOrCosine(x, true)), Bits(reference.Cosine(x))) << std::hexfloat << x;
  }
}

// Beyond 2^13 every argument takes the exact path, whose reduction reads 2/pi
// as far as the largest doubles need.
TEST(SineCosine, CorrectlyRoundedOnLargeArguments) {
  Random random{0xb16};
  std::vector<double> arguments = {0x1p13,     std::nextafter(0x1p13, 0.0),
                                   1e22,       0x1.fffffffffffffp1023,
                                   0x1.5cp+20, 6381956970095103.0 * 0x1p797};
  for (int k = 0; k < 20000; ++k) {
    const double x = std::ldexp(1.0 + random.Unit(), 13 + static_cast<int>(random.Next() % 1011));
    arguments.push_back((random.Next() & 1) ? -x : x);
  }
  ExpectCorrectlyRounded(arguments);
}

// The exact path on its own, over every binade it serves, so that it is
// checked on far more arguments than the fast path ever hands it.
TEST(SineCosine, ExactPathCorrectlyRoundedOverEveryBinade) {
  Random random{0xe8ac7};
  Reference reference;
  int mismatches = 0;
  for (int k = 0; k < 40000 && mismatches < 5; ++k) {
    double x = std::ldexp(1.0 + random.Unit(), -27 + static_cast<int>(random.Next() % 1051));
    if (random.Next() & 1) x = -x;
    const double sine = ExactSineOrCosine(x, false), cosine = ExactSineOrCosine(x, true);
    if (Bits(sine) != Bits(reference.Sine(x)) || Bits(cosine) != Bits(reference.Cosine(x))) {
      ++mismatches;
      ADD_FAILURE() << std::hexfloat << "x = " << x << ": sin " << sine << ", cos " << cosine;
    }
  }
}

// The rounding decision of the exact path holds only if its fixed-point
// value is within 2^10 units of the last word; checked at both working
// precisions against MPFR carrying 100 bits more.
TEST(SineCosine, ExactPathFixedPointValueWithinItsErrorBound) {
  Random random{0xf12ed};
  for (int words : {kExactFirstWords, kExactMaxWords}) {
    const int fractionBits = 32 * words;
    mpfr_t argument, exact, value;
    mpfr_init2(argument, 53);
    mpfr_init2(exact, fractionBits + 100);
    mpfr_init2(value, fractionBits + 100);
    double worst = 0.0;
    for (int k = 0; k < 3000; ++k) {
      double x = std::ldexp(1.0 + random.Unit(), -27 + static_cast<int>(random.Next() % 1051));
      if (k % 3 == 0)
        x = std::ldexp(1.0 + random.Unit(), -27 + static_cast<int>(random.Next() % 31));
      if (random.Next() & 1) x = -x;
      const bool cosine = (k & 1) != 0;
      const FixedPointSineCosine fixed = ExactSineOrCosineFixed(x, cosine, words);
      mpfr_set_ui(value, 0, MPFR_RNDN);
      for (int i = words; i >= 0; --i) {
        mpfr_mul_2ui(value, value, 32, MPFR_RNDN);
        mpfr_add_ui(value, value, fixed.word[i], MPFR_RNDN);
      }
      mpfr_div_2ui(value, value, fractionBits, MPFR_RNDN);
      if (fixed.negative) mpfr_neg(value, value, MPFR_RNDN);
      mpfr_set_d(argument, x, MPFR_RNDN);
      if (cosine) {
        mpfr_cos(exact, argument, MPFR_RNDN);
      } else {
        mpfr_sin(exact, argument, MPFR_RNDN);
      }
      mpfr_sub(value, value, exact, MPFR_RNDN);
      mpfr_mul_2ui(value, value, fractionBits, MPFR_RNDN);  // in units of the last word
      const double error = std::fabs(mpfr_get_d(value, MPFR_RNDN));
      if (error > worst) worst = error;
      if (error > 1024.0) {
        ADD_FAILURE() << std::hexfloat << (cosine ? "cos " : "sin ") << x << " at " << words
                      << " words: " << std::defaultfloat << error << " units off";
        break;
      }
    }
    EXPECT_GT(worst, 0.0);  // the check saw the truncation errors it bounds
    mpfr_clears(argument, exact, value, static_cast<mpfr_ptr>(nullptr));
  }
}

}  // namespace
}  // namespace tarvelo

#include "frame/trig.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "frame/trig_table.h"

namespace tarvelo {
namespace {

// Polynomial coefficients, all exact binary64 literals.
constexpr double kSin3 = -0x1.5555555555515p-3;  // table path, near -1/6
constexpr double kSin5 = 0x1.11110e829872fp-7;   // near 1/120
constexpr double kCos2 = 0x1.0p-1;
constexpr double kCos4 = -0x1.5555555555535p-5;  // near -1/24
constexpr double kCos6 = 0x1.6c16bedd9e239p-10;  // near 1/720
constexpr double kTaylor1 = -0x1.5555555555555p-3;  // small-angle series, near -1/3!
constexpr double kTaylor2 = 0x1.1111111110ecep-7;   // near 1/5!
constexpr double kTaylor3 = -0x1.a01a019db08b8p-13; // near -1/7!
constexpr double kTaylor4 = 0x1.71de27b9a7ed9p-19;  // near 1/9!
constexpr double kTaylor5 = -0x1.addffc2fcdf59p-26; // near -1/11!

// Adding it rounds a value in [0, 1) to a multiple of 1/128 and leaves that
// multiple, times 128, in the low word.
constexpr double kTableRounder = 0x1.8p45;
// Adding it rounds to an integer and leaves the integer in the low word.
constexpr double kIntegerRounder = 0x1.8p52;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// pi/2 split so that multiples of the leading parts are exact.
constexpr double kHalfPi1 = 0x1.921fb58000000p+0;
constexpr double kHalfPi2 = -0x1.dde973c000000p-27;
constexpr double kHalfPi3 = -0x1.cb3b398000000p-55;
constexpr double kHalfPi4 = -0x1.d747f23e32ed7p-83;
// pi/2 as a double and its remainder.
constexpr double kHalfPiHigh = 0x1.921fb54442d18p+0;
constexpr double kHalfPiLow = 0x1.1a62633145c07p-54;

constexpr uint32_t kTinySineBound = 0x3e500000;    // |x| < 2^-26: sin x = x
constexpr uint32_t kTinyCosineBound = 0x3e400000;  // |x| < 2^-27: cos x = 1
constexpr uint32_t kTableBound = 0x3feb6000;       // |x| < 0.855469
constexpr uint32_t kQuadrantBound = 0x400368fd;    // |x| < 2.426265
constexpr uint32_t kReductionBound = 0x419921fb;   // |x| < 105414350
constexpr double kSeriesBound = 0.126;

uint64_t Bits(double x) {
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

double FromBits(uint64_t u) {
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

uint32_t HighMagnitude(double x) { return static_cast<uint32_t>(Bits(x) >> 32) & 0x7fffffffu; }
uint32_t LowWord(double x) { return static_cast<uint32_t>(Bits(x)); }

// s + e == a + b exactly.
void TwoSum(double a, double b, double &s, double &e) {
  s = a + b;
  const double bv = s - a;
  e = (a - (s - bv)) + (b - bv);
}

// h + l == a halves of 26 bits, exactly.
void Split(double a, double &h, double &l) {
  const double p = a * 134217729.0;  // 2^27 + 1
  h = (a - p) + p;
  l = a - h;
}

// p + e == a * b exactly.
void TwoProduct(double a, double b, double &p, double &e) {
  double ah, al, bh, bl;
  Split(a, ah, al);
  Split(b, bh, bl);
  p = a * b;
  e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// a + b rounded to odd: an inexact result takes the odd one of its two
// neighbours. Rounding to odd and then to nearest at fewer bits is the same
// as rounding to nearest once.
double SumRoundedToOdd(double a, double b) {
  double s, e;
  TwoSum(a, b, s, e);
  const uint64_t bits = Bits(s);
  if (e == 0.0 || (bits & 1u) != 0) return s;
  return FromBits((std::signbit(s) == std::signbit(e)) ? bits + 1 : bits - 1);
}

// The fused operations written out by name, so the order of roundings is
// visible where they are used.
double MulSub(double a, double b, double c) { return FusedMultiplyAdd(a, b, -c); }  // a*b - c
double NegMulAdd(double a, double b, double c) { return FusedMultiplyAdd(-a, b, c); }  // c - a*b

const SineCosineEntry &TableEntry(double rounded) {
  return kSineCosineTable[LowWord(rounded)];
}

// sin(a + da) for |a| < 0.126 by its series.
double SineSeries(double a, double da) {
  const double xx = a * a;
  const double p = FusedMultiplyAdd(
      xx,
      FusedMultiplyAdd(xx, FusedMultiplyAdd(xx, FusedMultiplyAdd(xx, kTaylor5, kTaylor4), kTaylor3),
                       kTaylor2),
      kTaylor1);
  const double t = FusedMultiplyAdd(xx, MulSub(a, p, da * 0.5), da);
  return a + t;
}

// sin(x + dx) for |x| < 0.855469 (dx is a small correction).
double SineNearZero(double x, double dx) {
  if (std::fabs(x) < kSeriesBound) return SineSeries(x, dx);
  const double original = x;
  if (x <= 0.0) dx = -dx;
  const double rounded = kTableRounder + std::fabs(x);
  x = std::fabs(x) - (rounded - kTableRounder);
  const double xx = x * x;
  const double s = x + FusedMultiplyAdd(x * xx, FusedMultiplyAdd(xx, kSin5, kSin3), dx);
  const double c = FusedMultiplyAdd(
      x, dx, xx * FusedMultiplyAdd(xx, FusedMultiplyAdd(xx, kCos6, kCos4), kCos2));
  const SineCosineEntry &e = TableEntry(rounded);
  const double correction =
      FusedMultiplyAdd(s, e.cosine, NegMulAdd(c, e.sine, FusedMultiplyAdd(s, e.cosineRemainder,
                                                                          e.sineRemainder)));
  return std::copysign(e.sine + correction, original);
}

// cos(x + dx) for |x| < 0.855469.
double CosineNearZero(double x, double dx) {
  if (x < 0.0) dx = -dx;
  const double rounded = kTableRounder + std::fabs(x);
  x = std::fabs(x) - (rounded - kTableRounder) + dx;
  const double xx = x * x;
  const double s = FusedMultiplyAdd(x * xx, FusedMultiplyAdd(xx, kSin5, kSin3), x);
  const double c = xx * FusedMultiplyAdd(xx, FusedMultiplyAdd(xx, kCos6, kCos4), kCos2);
  const SineCosineEntry &e = TableEntry(rounded);
  const double correction = NegMulAdd(
      s, e.sine, NegMulAdd(c, e.cosine, NegMulAdd(s, e.sineRemainder, e.cosineRemainder)));
  return e.cosine + correction;
}

// x = n * pi/2 + (a + da), |a| <= pi/4; returns n modulo 4.
int ReduceByHalfPi(double x, double &a, double &da) {
  const double t = FusedMultiplyAdd(x, kTwoOverPi, kIntegerRounder);
  const double n = t - kIntegerRounder;
  const double y = NegMulAdd(n, kHalfPi2, NegMulAdd(n, kHalfPi1, x));
  const double t2 = NegMulAdd(n, kHalfPi3, y);
  double db = NegMulAdd(n, kHalfPi3, y - t2);
  const double b = NegMulAdd(n, kHalfPi4, t2);
  db += NegMulAdd(n, kHalfPi4, t2 - b);
  a = b;
  da = db;
  return static_cast<int>(LowWord(t) & 3u);
}

double SineOfQuadrant(double a, double da, int quadrant) {
  const double value = (quadrant & 1) ? CosineNearZero(a, da) : SineNearZero(a, da);
  return (quadrant & 2) ? -value : value;
}

}  // namespace

double FusedMultiplyAdd(double a, double b, double c) {
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || a == 0.0 || b == 0.0) {
    return a * b + c;  // the product is exact or not a finite number
  }
  double productHigh, productLow, sumHigh, sumLow;
  TwoProduct(a, b, productHigh, productLow);
  TwoSum(c, productHigh, sumHigh, sumLow);
  return sumHigh + SumRoundedToOdd(sumLow, productLow);
}

double Sine(double x) {
  const uint32_t k = HighMagnitude(x);
  if (k < kTinySineBound) return x;
  if (k < kTableBound) return SineNearZero(x, 0.0);
  if (k < kQuadrantBound) return std::copysign(CosineNearZero(kHalfPiHigh - std::fabs(x), kHalfPiLow), x);
  if (k < kReductionBound) {
    double a, da;
    const int quadrant = ReduceByHalfPi(x, a, da);
    return SineOfQuadrant(a, da, quadrant);
  }
  return std::sin(x);
}

double Cosine(double x) {
  const uint32_t k = HighMagnitude(x);
  if (k < kTinyCosineBound) return 1.0;
  if (k < kTableBound) return CosineNearZero(x, 0.0);
  if (k < kQuadrantBound) {
    const double y = kHalfPiHigh - std::fabs(x);
    const double a = y + kHalfPiLow;
    const double da = (y - a) + kHalfPiLow;
    return SineNearZero(a, da);
  }
  if (k < kReductionBound) {
    double a, da;
    const int quadrant = ReduceByHalfPi(x, a, da);
    return SineOfQuadrant(a, da, quadrant + 1);
  }
  return std::cos(x);
}

}  // namespace tarvelo

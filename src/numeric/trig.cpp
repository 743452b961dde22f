#include "numeric/trig.h"

#include <cmath>

#include "numeric/trig_exact.h"
#include "numeric/trig_table.h"

namespace tarvelo {
namespace {

// An unevaluated sum hi + lo.
struct DoubleDouble {
  double hi, lo;
};

// hi + lo == a + b exactly.
DoubleDouble TwoSum(double a, double b) {
  const double sum = a + b;
  const double bPart = sum - a;
  return {sum, (a - (sum - bPart)) + (b - bPart)};
}

// As TwoSum, for |a| >= |b|.
DoubleDouble FastTwoSum(double a, double b) {
  const double sum = a + b;
  return {sum, b - (sum - a)};
}

// a == hi + lo with at most 26 significant bits each, so that products of
// halves are exact.
DoubleDouble Split(double a) {
  const double t = 134217729.0 * a;  // 2^27 + 1
  const double hi = t - (t - a);
  return {hi, a - hi};
}

// hi + lo == a * b exactly (no fused multiply-add: the halves' products
// are exact in plain double arithmetic).
DoubleDouble TwoProduct(double a, DoubleDouble aSplit, double b, DoubleDouble bSplit) {
  const double product = a * b;
  const double error =
      ((aSplit.hi * bSplit.hi - product) + aSplit.hi * bSplit.lo + aSplit.lo * bSplit.hi) +
      aSplit.lo * bSplit.lo;
  return {product, error};
}

// The table step h = pi/256 in three parts: the first two with 33
// significant bits, so that their products with a step count below 2^20 are
// exact; together within 2^-129 of h.
constexpr double kStep1 = 0x1.921fb544p-7;
constexpr double kStep2 = 0x1.0b4611a6p-41;
constexpr double kStep3 = 0x1.3198a2e037073p-76;
constexpr double kStepsPerRadian = 0x1.45f306dc9c883p+6;  // 256/pi
constexpr double kRoundToInteger = 0x1.8p52;              // adding it rounds to an integer

// Arguments below this use the fast reduction (step count below 2^20);
// above, the exact one.
constexpr double kFastLimit = 0x1p13;

// Below 2^-27, sin x rounds to x and cos x to 1: the Taylor terms x^3/6 and
// x^2/2 stay under half a unit in the last place.
constexpr double kTinyLimit = 0x1p-27;

// Taylor coefficients 1/n! (with their signs) rounded to double; |d| <=
// pi/512 keeps their rounding errors far below the error bounds.
constexpr double kCoefficient3 = -1.0 / 6.0;
constexpr double kCoefficient4 = 1.0 / 24.0;
constexpr double kCoefficient5 = 1.0 / 120.0;
constexpr double kCoefficient6 = -1.0 / 720.0;
constexpr double kCoefficient7 = -1.0 / 5040.0;
constexpr double kCoefficient8 = 1.0 / 40320.0;
constexpr double kCoefficient9 = 1.0 / 362880.0;
constexpr double kCoefficient10 = -1.0 / 3628800.0;

// Error bounds, each at least four times the worst case of the rounding
// errors it covers:
// - quick result: relative to the table value P, which is never below
//   sin(pi/256) there (the correction terms are summed in plain doubles and
//   d is not normalised, about 2^-64.4 |P|);
// - accurate result: relative to the result (double-double arithmetic),
//   per |d|^3 (the series tails, held in plain doubles, about 2^-52.3 |d|^3),
//   and per table step in the reduction (the three-part step and the
//   rounding of n * kStep3, about 2^-127 n).
constexpr double kQuickError = 0x1p-62;
constexpr double kAccurateError = 0x1p-95;
constexpr double kCubeError = 0x1p-50;
constexpr double kStepError = 0x1p-125;

// Rounds hi + lo to a double if every value within `bound` of it rounds the
// same way (rounding is monotonic, so the two ends decide). The bounds
// above also cover the rounding of lo +- bound.
bool RoundIfDecided(double hi, double lo, double bound, double &result) {
  const double up = hi + (lo + bound);
  const double down = hi + (lo - bound);
  result = up;
  return up == down;
}

// P + Q d + P (cos d - 1) + Q (sin d - d) in double-double: with (P, Q) =
// (sin a, cos a) it is sin(a + d). Taken when the quick sum cannot decide
// the rounding, or when P = 0 (x near a multiple of pi/2, where the result
// is of the size of d).
bool AccurateSineOfSum(SinePoint p, SinePoint q, DoubleDouble reduced, double stepCount,
                       double &result) {
  const DoubleDouble d = TwoSum(reduced.hi, reduced.lo);
  const DoubleDouble dSplit = Split(d.hi);
  const DoubleDouble linear = TwoProduct(q.hi, Split(q.hi), d.hi, dSplit);
  DoubleDouble square = TwoProduct(d.hi, dSplit, d.hi, dSplit);
  square.lo += 2.0 * d.hi * d.lo;
  const double s = square.hi;
  // sin d - d and cos d - 1 + d^2/2.
  const double sinTail =
      d.hi * s * (kCoefficient3 + s * (kCoefficient5 + s * (kCoefficient7 + s * kCoefficient9)));
  const double cosTail =
      s * s * (kCoefficient4 + s * (kCoefficient6 + s * (kCoefficient8 + s * kCoefficient10)));
  const double halfSquare = -0.5 * s;
  const DoubleDouble quadratic = TwoProduct(p.hi, Split(p.hi), halfSquare, Split(halfSquare));
  const double tails = q.hi * sinTail + p.hi * cosTail;

  const DoubleDouble sum1 = TwoSum(p.hi, linear.hi);
  const DoubleDouble sum2 = TwoSum(sum1.hi, quadratic.hi);
  const DoubleDouble sum3 = TwoSum(sum2.hi, tails);
  const double small = p.lo + linear.lo + quadratic.lo + q.hi * d.lo + q.lo * d.hi +
                       p.hi * (-0.5 * square.lo) + p.lo * halfSquare + q.lo * sinTail;
  const double lo = ((sum1.lo + sum2.lo) + sum3.lo) + small;
  const double bound = kAccurateError * std::fabs(sum3.hi) + kCubeError * s * std::fabs(d.hi) +
                       kStepError * std::fabs(stepCount);
  return RoundIfDecided(sum3.hi, lo, bound, result);
}

// sin(x + quarterTurns pi/2) for kTinyLimit <= |x| < kFastLimit. Returns
// false when even the accurate sum cannot decide the rounding. Inlined into
// both entry points: where a caller takes the sine and the cosine of one
// angle and the compiler sees both (the phase-locked loop, with whole-library
// optimisation), they share the reduction and the table reads.
[[gnu::always_inline]] inline bool Evaluate(double x, unsigned quarterTurns, double &result) {
  // x = n h + d, |d| <= h/2 (a hair more from the rounding of n), d as an
  // unnormalised sum whose low part is at most 2^-53 |d| + 2^-55.8.
  // x - n kStep1 is exact: both lie within a factor of 2.
  const double n = (x * kStepsPerRadian + kRoundToInteger) - kRoundToInteger;
  const DoubleDouble partial = TwoSum(x - n * kStep1, -(n * kStep2));
  const DoubleDouble d = {partial.hi, partial.lo - n * kStep3};

  // sin(x + k pi/2) = sin(m h + d) = P cos d + Q sin d with m = n + 128 k
  // (mod 512), P = sin(m h), Q = cos(m h).
  const unsigned m =
      (static_cast<unsigned>(static_cast<int>(n)) + quarterTurns * kSineQuarterTurn) &
      (kSinePoints - 1);
  const SinePoint p = kSineTable[m];
  const SinePoint q = kSineTable[(m + kSineQuarterTurn) & (kSinePoints - 1)];
  if (p.hi == 0.0) return AccurateSineOfSum(p, q, d, n, result);

  // Quick: P + Q d exactly in its leading terms, the rest in plain doubles.
  const DoubleDouble linear = TwoProduct(q.hi, Split(q.hi), d.hi, Split(d.hi));
  const double s = d.hi * d.hi;
  const double sinTail = d.hi * s * (kCoefficient3 + s * (kCoefficient5 + s * kCoefficient7));
  const double cosMinusOne = s * (-0.5 + s * (kCoefficient4 + s * kCoefficient6));
  const DoubleDouble sum = FastTwoSum(p.hi, linear.hi);  // |P| >= sin h > h/2 >= |Q d|
  const double correction = (sum.lo + (linear.lo + p.lo)) +
                            ((q.hi * d.lo + q.lo * d.hi) - p.hi * (d.hi * d.lo)) +
                            (q.hi * sinTail + p.hi * cosMinusOne);
  if (RoundIfDecided(sum.hi, correction, kQuickError * std::fabs(p.hi), result)) return true;
  return AccurateSineOfSum(p, q, d, n, result);
}

constexpr double kLargestDouble = 0x1.fffffffffffffp1023;

}  // namespace

double Sine(double x) {
  const double magnitude = std::fabs(x);
  if (magnitude < kTinyLimit) return x;  // also keeps the sign of -0
  double result;
  if (magnitude < kFastLimit && Evaluate(x, 0, result)) return result;
  if (!(magnitude <= kLargestDouble)) return x - x;  // NaN, or inf - inf
  return ExactSineOrCosine(x, false);
}

double Cosine(double x) {
  const double magnitude = std::fabs(x);
  if (magnitude < kTinyLimit) return 1.0;
  double result;
  if (magnitude < kFastLimit && Evaluate(x, 1, result)) return result;
  if (!(magnitude <= kLargestDouble)) return x - x;  // NaN, or inf - inf
  return ExactSineOrCosine(x, true);
}

}  // namespace tarvelo

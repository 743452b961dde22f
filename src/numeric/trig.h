// Double-precision sine and cosine computed by the library itself.
//
// The grid angle's sine and cosine feed every rotating frame, so their last
// bit decides whether two builds of the controller produce the same outputs.
// C libraries do not agree on that bit, so the library carries its own, and
// makes it the only defensible one: the correctly rounded value (the exact
// sine or cosine rounded to the nearest double, ties to even), computed with
// plain IEEE double operations and integer arithmetic on 32-bit words, the
// same on every compiler and processor.
//
// How: x is reduced by the nearest multiple of h = pi/256 (h in three parts)
// to d, |d| <= h/2, and sin x = sin(m h) cos d + cos(m h) sin d with a table
// of sin(m h) over one turn and short series for sin d and cos d: first in
// plain doubles around one exact product, then if need be in double-double.
// A bound on each result's error tells whether it decides the rounding; when
// neither does (a few arguments in a million) or |x| >= 2^13, the value is
// recomputed in 320-bit (and if need be 1024-bit) fixed point with an exact
// reduction.
#ifndef TARVELO_NUMERIC_TRIG_H
#define TARVELO_NUMERIC_TRIG_H

namespace tarvelo {

// Correctly rounded for every finite x; NaN for NaN and for +-inf;
// sin(+-0) = +-0. For |x| < 2^13 (the controller's angles lie in
// [0, 2*pi)) about 11 ns a call; about 4 microseconds on the exact path,
// taken by about 3 arguments in a million there and by every |x| >= 2^13.
// The exact path decides the rounding of any value farther than 2^-190
// (relative) from a midpoint between two doubles at 320 bits, of any value
// farther than 2^-900 at 1024 bits; the hardest known doubles lie about
// 2^-120 from one.
double Sine(double x);
double Cosine(double x);

}  // namespace tarvelo

#endif  // TARVELO_NUMERIC_TRIG_H

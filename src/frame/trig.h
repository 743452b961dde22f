// Double-precision sine and cosine computed by the library itself.
//
// The grid angle's sine and cosine feed every rotating frame, so their last
// bit decides whether two builds of the controller produce the same outputs.
// C libraries do not agree on that bit, so the library carries its own, and
// makes it the only defensible one: the correctly rounded value (the exact
// sine or cosine rounded to the nearest double, ties to even), computed with
// plain IEEE double and 32-bit integer arithmetic, identical on every
// compiler and processor.
//
// How: x is reduced by the nearest multiple of pi/2 (pi/2 in three parts) to
// a double-double r, |r| <= pi/4; sin r or cos r comes from a table at
// multiples of 1/128 and short series, in double-double. A bound on that
// result's error tells whether it decides the rounding; when it does not
// (a few arguments in a million) or |x| >= 2^19, the value is recomputed in
// 320-bit (and if need be 1024-bit) fixed point with an exact reduction.
#ifndef TARVELO_FRAME_TRIG_H
#define TARVELO_FRAME_TRIG_H

namespace tarvelo {

// Correctly rounded for every finite x; NaN for NaN and for +-inf.
// sin(+-0) = +-0. About 10 ns for |x| < 2^19 (the controller's angles lie
// in [0, 2*pi)), a few microseconds on the rare exact path.
double Sine(double x);
double Cosine(double x);

}  // namespace tarvelo

#endif  // TARVELO_FRAME_TRIG_H

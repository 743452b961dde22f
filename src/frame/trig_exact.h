// The slow, exact side of the library's sine and cosine: multiple-precision
// fixed-point arithmetic on 32-bit words, for the rare arguments whose
// double-double result lies too close to a rounding boundary, and for the
// arguments too large for the fast reduction.
#ifndef TARVELO_FRAME_TRIG_EXACT_H
#define TARVELO_FRAME_TRIG_EXACT_H

namespace tarvelo {

// sin(x) (cosine == false) or cos(x) (cosine == true), correctly rounded to
// nearest, for finite x with |x| >= 2^-27. Works first with 320 fraction
// bits, then with 1024 if the first result cannot decide the rounding.
double ExactSineOrCosine(double x, bool cosine);

}  // namespace tarvelo

#endif  // TARVELO_FRAME_TRIG_EXACT_H

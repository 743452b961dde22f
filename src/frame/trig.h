// Double-precision sine and cosine computed by the library itself.
//
// The grid angle's sine and cosine feed every rotating frame, so their last
// bit decides whether two builds of the controller produce the same outputs.
// C libraries do not agree on that bit (x87-based ones differ from SSE2 ones,
// and glibc even picks a different code path on processors with fused
// multiply-add), so the library carries its own: a table of sin/cos at
// multiples of 1/128 with short polynomials, the fused multiply-adds written
// out and emulated exactly, so every compiler and processor yields the same
// bits. The results are those of glibc 2.36's x86-64 FMA code path, the one
// the reference runs were made with.
#ifndef TARVELO_FRAME_TRIG_H
#define TARVELO_FRAME_TRIG_H

namespace tarvelo {

// a * b + c with a single rounding (to nearest, ties to even), without
// relying on a hardware or C-library fma. Exact for finite operands whose
// product and sum stay clear of overflow and of the subnormal range, which
// covers every use below.
double FusedMultiplyAdd(double a, double b, double c);

// Same bits on every build for |x| < 105414350 (the controller's angles lie
// in [0, 2*pi)); beyond that range the C library's result is returned.
double Sine(double x);
double Cosine(double x);

}  // namespace tarvelo

#endif  // TARVELO_FRAME_TRIG_H

#include "arithmetic_floor.h"

#include <cstdint>
#include <utility>

namespace tarvelo::bench {
namespace {

// Each operation is one instruction written in assembly, so the compiler can
// neither fold it away nor pack two chains into one vector instruction: the
// count executed is the count above.
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
inline void Add(double &r, double zero) { asm("addsd %1, %0" : "+x"(r) : "x"(zero)); }
inline void Mul(double &r, double one) { asm("mulsd %1, %0" : "+x"(r) : "x"(one)); }
inline void Reciprocal(double &r, double one) {
  double q = one;
  asm("divsd %1, %0" : "+x"(q) : "x"(r));
  r = q;
}
inline void RoundToSingle(double &r) { asm("cvtsd2ss %0, %0\n\tcvtss2sd %0, %0" : "+x"(r)); }
inline void Compare(double a, double b) {
  asm volatile("ucomisd %1, %0" : : "x"(a), "x"(b) : "cc");
}
inline void Convert(double r) {
  int32_t i;
  asm("cvttsd2si %1, %0" : "=r"(i) : "x"(r));
  asm volatile("" : : "r"(i));
}
#else
// Elsewhere an empty assembly barrier keeps each operation, though the
// compiler may schedule it less tightly.
inline void Keep(double &r) { asm volatile("" : "+r"(r)); }
inline void Add(double &r, double zero) {
  r += zero;
  Keep(r);
}
inline void Mul(double &r, double one) {
  r *= one;
  Keep(r);
}
inline void Reciprocal(double &r, double one) {
  r = one / r;
  Keep(r);
}
inline void RoundToSingle(double &r) {
  r = static_cast<float>(r);
  Keep(r);
}
inline void Compare(double a, double b) {
  bool less = a < b;
  asm volatile("" : : "r"(less));
}
inline void Convert(double r) {
  int32_t i = static_cast<int32_t>(r);
  asm volatile("" : : "r"(i));
}
#endif

// Applies op to chain I % 8 for I = 0..N-1, fully unrolled.
template <int N, typename Op>
inline void Repeat(double (&r)[8], Op op) {
  [&]<int... I>(std::integer_sequence<int, I...>) { (op(r[I % 8]), ...); }
  (std::make_integer_sequence<int, N>{});
}

}  // namespace

void RunFastTaskArithmetic(double (&state)[8]) {
  double r[8];
  for (int k = 0; k < 8; ++k) r[k] = state[k];
  double zero = 0.0;
  double one = 1.0;
  asm("" : "+x"(zero), "+x"(one));  // not constants the compiler could see through
  constexpr OperationCount kN = kFastTaskTotal;
  Repeat<kN.div>(r, [&](double &x) { Reciprocal(x, one); });
  Repeat<kN.addSub>(r, [&](double &x) { Add(x, zero); });
  Repeat<kN.mul>(r, [&](double &x) { Mul(x, one); });
  Repeat<kN.roundToSingle>(r, [&](double &x) { RoundToSingle(x); });
  Repeat<kN.compare>(r, [&](double &x) { Compare(x, zero); });
  Repeat<kN.convert>(r, [&](double &x) { Convert(x); });
  for (int k = 0; k < 8; ++k) state[k] = r[k];
}

}  // namespace tarvelo::bench

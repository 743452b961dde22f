// sin and cos of i/128 for i = 0..109, each as a double plus the rounding
// remainder as a second double (values computed to 300 bits, then rounded).
#ifndef TARVELO_FRAME_TRIG_TABLE_H
#define TARVELO_FRAME_TRIG_TABLE_H

namespace tarvelo {

struct SineCosineEntry {
  double sine;
  double sineRemainder;
  double cosine;
  double cosineRemainder;
};

inline constexpr int kSineCosineEntries = 110;  // covers 0 .. 0.855469 rad
extern const SineCosineEntry kSineCosineTable[kSineCosineEntries];

}  // namespace tarvelo

#endif  // TARVELO_FRAME_TRIG_TABLE_H

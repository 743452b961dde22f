// Time as a count of fixed steps. A running sum of 50 us steps drifts (after
// 180 000 additions it reads 8.999999999985695 s, and an event at 9 s would
// start one step late), so every instant is computed from its step index.
#ifndef TARVELO_SIM_PLANT_STEP_TIME_H
#define TARVELO_SIM_PLANT_STEP_TIME_H

#include <cmath>

namespace tarvelo::sim {

// The instant after n steps of `step` seconds. For a step that divides one
// second (50 us: 20000 per second) it is n / rate, the exact quotient
// rounded once: the same double a scenario's "9 s" or "9.15 s" reads as,
// which n x 50e-6 often is not (3 x 50e-6 = 0.00015000000000000001).
inline double TimeAfterSteps(long n, double step) {
  const double rate = std::round(1.0 / step);
  if (rate * step == 1.0) return static_cast<double>(n) / rate;
  return static_cast<double>(n) * step;
}

}  // namespace tarvelo::sim

#endif

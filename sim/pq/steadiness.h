// Whether a span of a record is steady enough for limits that assume a
// steady state: the RMS value of every whole cycle of each phase, of the
// voltage and of the current, compared across the span. A dip, a swell, a
// power step or a ramp inside the span moves these values far more than
// the switching ripple of a steady run does.
#ifndef TARVELO_SIM_PQ_STEADINESS_H
#define TARVELO_SIM_PQ_STEADINESS_H

#include <string>

#include "pq/harmonic_analysis.h"

namespace tarvelo::sim {

// Largest spread of the cycle RMS values for a steady span: of the
// voltage, relative to its mean; of the current, relative to the base
// current (a current near zero is steady however it varies relatively).
inline constexpr double kSteadyVoltageSpread = 0.03;
inline constexpr double kSteadyCurrentSpread = 0.05;

struct Steadiness {
  bool steady = true;
  double voltageSpread = 0.0;  // relative, of the mean cycle RMS voltage
  double currentSpread = 0.0;  // relative, of the base current
  double time = 0.0;           // s, start of the cycle furthest from the first one
  std::string reason;          // one line, empty when steady
};

// Checks the whole cycles of current and voltage between from and to.
Steadiness CheckSteadiness(const PhaseRecord &current, const PhaseRecord &voltage,
                           double fundamental, double baseCurrent, double from, double to);

}  // namespace tarvelo::sim

#endif

#include "pwm_carrier.h"

#include <algorithm>
#include <cmath>

namespace tarvelo::sim {
namespace {

// Position within the carrier period, 0 (valley) to 1.
double CarrierPhase(const CarrierSettings &carrier, double time) {
  const double periods = (time - carrier.valleyTime) * carrier.frequency;
  return periods - std::floor(periods);
}

double CarrierOfPhase(double phase) { return phase < 0.5 ? -1.0 + 4.0 * phase : 3.0 - 4.0 * phase; }

}  // namespace

double CarrierAt(const CarrierSettings &carrier, double time) {
  return CarrierOfPhase(CarrierPhase(carrier, time));
}

std::array<double, 3> LegReferences(const CarrierSettings &carrier,
                                    const std::array<double, 3> &r) {
  if (!carrier.minMax) return r;
  const double offset = 0.5 * (std::max({r[0], r[1], r[2]}) + std::min({r[0], r[1], r[2]}));
  return {r[0] - offset, r[1] - offset, r[2] - offset};
}

bool PlanSwitching(const CarrierSettings &carrier, double start, double length,
                   const std::array<double, 3> &references, SwitchingPlan *plan) {
  const std::array<double, 3> m = LegReferences(carrier, references);
  const double period = 1.0 / carrier.frequency;
  double phase = CarrierPhase(carrier, start);
  const double c0 = CarrierOfPhase(phase);
  std::array<int, 3> state{};
  for (int k = 0; k < 3; ++k) state[k] = m[k] > c0 ? 1 : -1;
  plan->initial = state;
  plan->count = 0;
  // Walk the carrier's linear pieces: rising from a valley to the peak at
  // phase 1/2, falling to the next valley at phase 1. On a rising piece a
  // leg that is up goes down where the carrier reaches its reference, on a
  // falling piece a leg that is down goes up.
  double offset = 0.0;
  while (offset < length) {
    const bool rising = phase < 0.5;
    const double phaseEnd = rising ? 0.5 : 1.0;
    const double pieceEnd = offset + (phaseEnd - phase) * period;
    for (int k = 0; k < 3; ++k) {
      if ((rising && state[k] != 1) || (!rising && state[k] != -1)) continue;
      const double crossing = rising ? (m[k] + 1.0) / 4.0 : (3.0 - m[k]) / 4.0;
      if (!(crossing < phaseEnd)) continue;  // the reference is beyond the carrier's range
      const double at = offset + (std::max(crossing, phase) - phase) * period;
      if (at >= length) continue;
      if (plan->count == kMaxSwitchingInstants) return false;
      state[k] = -state[k];
      plan->instants[static_cast<std::size_t>(plan->count++)] = {at, k, state[k]};
    }
    offset = pieceEnd;
    phase = rising ? 0.5 : 0.0;
  }
  std::sort(plan->instants.begin(), plan->instants.begin() + plan->count,
            [](const SwitchingInstant &a, const SwitchingInstant &b) {
              return a.offset < b.offset || (a.offset == b.offset && a.phase < b.phase);
            });
  return true;
}

}  // namespace tarvelo::sim

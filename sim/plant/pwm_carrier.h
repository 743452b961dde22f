// Carrier-based PWM of the two-level bridge: a triangle carrier between -1
// and +1 compared with the three modulation references held over a step.
// A leg's upper switch is on while its reference is above the carrier.
// Within a step the references are constant and the carrier is piecewise
// linear, so the switching instants are found in closed form.
#ifndef TARVELO_SIM_PLANT_PWM_CARRIER_H
#define TARVELO_SIM_PLANT_PWM_CARRIER_H

#include <array>

namespace tarvelo::sim {

struct CarrierSettings {
  double frequency = 10000.0 / 3.0;  // Hz
  double valleyTime = 0.0;           // s, an instant at which the carrier is at -1
  bool minMax = false;               // min-max zero-sequence injection
};

// One leg changing state at `offset` seconds into the step.
struct SwitchingInstant {
  double offset;  // s from the step's start
  int phase;      // 0, 1, 2
  int state;      // after the instant: +1 upper switch on, -1 lower
};

// A carrier of up to 20 kHz gives at most three instants per leg in a
// 50 us step; the plan holds room for steps up to eight times longer.
inline constexpr int kMaxSwitchingInstants = 48;

struct SwitchingPlan {
  std::array<int, 3> initial{};  // leg states at the step's start
  int count = 0;
  std::array<SwitchingInstant, kMaxSwitchingInstants> instants{};  // in time order
};

// Carrier value at `time` (s), -1 at its valleys, +1 at its peaks.
double CarrierAt(const CarrierSettings &carrier, double time);

// The references the legs compare with the carrier: the controller's, plus
// the min-max zero sequence when asked for.
std::array<double, 3> LegReferences(const CarrierSettings &carrier,
                                    const std::array<double, 3> &references);

// The instants at which the legs switch within [start, start + length), for
// references held over it. Returns false if they do not fit in the plan
// (a carrier far too fast for the step).
bool PlanSwitching(const CarrierSettings &carrier, double start, double length,
                   const std::array<double, 3> &references, SwitchingPlan *plan);

}  // namespace tarvelo::sim

#endif

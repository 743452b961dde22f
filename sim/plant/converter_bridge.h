// Average model of the two-level bridge. Modulating, each phase sits at
// reference x Vdc/2 against the DC midpoint. Blocked (the controller holds all
// three references at exactly 0), the switches are off and a phase conducts
// only through a diode: towards the grid through the lower diode (-Vdc/2),
// from the grid through the upper one (+Vdc/2). A zero-voltage vector instead
// would short the filter capacitor through the inductor.
#ifndef TARVELO_SIM_PLANT_CONVERTER_BRIDGE_H
#define TARVELO_SIM_PLANT_CONVERTER_BRIDGE_H

#include <array>

#include "three_phase.h"

namespace tarvelo::sim {

inline bool IsBlocked(const std::array<double, 3> &references) {
  return references[0] == 0.0 && references[1] == 0.0 && references[2] == 0.0;
}

struct BridgeVoltage {
  Phases voltage;            // V, phase to DC midpoint, valid where conducting
  std::array<int, 3> diode;  // +1 upper diode, -1 lower diode, 0 off (blocked only)
  bool allOff;               // blocked with no diode conducting: inductor open
};

// Currents below this are taken as zero by the diode model.
inline constexpr double kDiodeCurrentFloor = 1e-6;  // A

// The bridge voltage for the next sub-step, from the references (or the
// diodes), the inductor currents and the filter node voltages.
BridgeVoltage ComputeBridgeVoltage(const std::array<double, 3> &references, double dcVoltage,
                                   const Phases &inductorCurrent, const Phases &nodeVoltage,
                                   double filterResistance);

// After a blocked sub-step: a diode current that crossed zero stops there,
// and the other conducting phases take what keeps the sum at zero.
Phases CommutateDiodes(const std::array<int, 3> &diode, const Phases &inductorCurrent);

}  // namespace tarvelo::sim

#endif

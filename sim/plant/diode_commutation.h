// A blocked bridge's diodes, stopped at the instant their current reaches
// zero. The plant advances a blocked sub-step with the diodes that conduct
// at its start; when a conducting phase's current would cross zero within
// it, this finds the instant (bisection on the exact solution), lets that
// diode stop there, takes the bridge voltage afresh from the state at that
// instant, and goes on to the sub-step's end, as often as diodes stop.
// Used by the switching bridge; the average bridge keeps the commutation at
// the sub-step's end.
#ifndef TARVELO_SIM_PLANT_DIODE_COMMUTATION_H
#define TARVELO_SIM_PLANT_DIODE_COMMUTATION_H

#include "converter_bridge.h"
#include "filter_network.h"

namespace tarvelo::sim {

struct BlockedSubstep {
  const NetworkElements *elements;
  const NetworkTopology *conducting;   // bridge conducting (breaker and fault as they are)
  const NetworkTopology *open;         // every diode off
  AlphaBeta source_start;              // V, at the sub-step's start
  AlphaBeta slope;                     // V/s, of the source over the sub-step
  double length;                       // s
  double dc_voltage;                   // V
};

// Whether a phase conducting through `diode` at the start has crossed zero
// by the end, for the currents `end` (A, phases).
bool DiodeCurrentCrossed(const std::array<int, 3> &diode, const Phases &end);

// From `from` seconds into the sub-step (the first commutation instant),
// with the states there, to its end. Returns the number of commutation
// instants found after `from`.
int FinishBlockedSubstep(const BlockedSubstep &substep, double from, AxisState *alpha, AxisState *beta);

// The first instant within (0, length) at which a conducting phase's
// current reaches zero, with the states there; the bridge as `bridge`
// over the whole interval.
double FindCommutation(const BlockedSubstep &substep, const BridgeVoltage &bridge, double from, AxisState *alpha,
                       AxisState *beta);

}  // namespace tarvelo::sim

#endif

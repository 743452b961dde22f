// A blocked bridge's diodes at their commutation instants. The plant
// advances a blocked sub-step with the diodes that conduct at its start;
// when a conducting phase's current would cross zero within it, or, with
// every diode off, a line voltage would rise above the DC link, this finds
// the instant (bisection on the exact solution), stops the diode or starts
// the pair there, takes the bridge voltage afresh from the state at that
// instant, and goes on to the sub-step's end.
// Used by the switching bridge; the average bridge keeps the commutation at
// the sub-step's end.
#ifndef TARVELO_SIM_PLANT_DIODE_COMMUTATION_H
#define TARVELO_SIM_PLANT_DIODE_COMMUTATION_H

#include "converter_bridge.h"
#include "filter_network.h"

namespace tarvelo::sim {

struct BlockedSubstep {
  const NetworkElements *elements;
  const NetworkTopology *conducting;  // bridge conducting (breaker and fault as they are)
  const NetworkTopology *open;        // every diode off
  AlphaBeta sourceStart;              // V, at the sub-step's start
  AlphaBeta slope;                    // V/s, of the source over the sub-step
  double length;                      // s
  double dcVoltage;                   // V
};

// Whether a phase conducting through `diode` at the start has crossed zero
// by the end, for the currents `end` (A, phases).
bool DiodeCurrentCrossed(const std::array<int, 3> &diode, const Phases &end);

// Whether a line voltage of the filter node exceeds the DC link: with every
// diode off, a pair starts to rectify.
bool DiodesWouldConduct(const NetworkElements &elements, const NetworkTopology &conducting,
                        const AxisState &alpha, const AxisState &beta, double dcVoltage);

// From `from` seconds into the sub-step, with the states there, to its end:
// each diode that stops does so at its current zero, a pair that starts
// does so where its line voltage reaches the DC link. Returns the number of
// such instants found.
int FinishBlockedSubstep(const BlockedSubstep &substep, double from, AxisState *alpha,
                         AxisState *beta);

}  // namespace tarvelo::sim

#endif

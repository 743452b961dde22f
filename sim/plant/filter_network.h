// The linear part of the plant in one axis of the stationary alpha-beta
// frame: grid source behind R-L, breaker, optional three-phase fault branch
// at the point of connection, capacitor with damping resistor, converter-side
// inductor. The system is three-wire and symmetric, so alpha and beta obey
// the same equations and no zero-sequence current flows.
//
// State per axis: grid current (from the point of connection towards the
// source), inductor current (from the converter towards the grid), capacitor
// voltage. Inputs: source voltage, varying linearly over a sub-step, and the
// converter voltage, held over the step as the controller's output is.
#ifndef TARVELO_SIM_PLANT_FILTER_NETWORK_H
#define TARVELO_SIM_PLANT_FILTER_NETWORK_H

#include <vector>

#include "plant_parameters.h"
#include "small_matrix.h"

namespace tarvelo::sim {

struct AxisState {
  double grid_current;        // A, point of connection towards the source
  double inductor_current;    // A, converter towards the grid
  double capacitor_voltage;   // V
};

// What changes the circuit's topology.
struct NetworkTopology {
  bool breaker_closed;
  bool inductor_open;         // bridge blocked with every diode off
  double fault_conductance;   // S per phase at the point of connection

  bool operator==(const NetworkTopology &) const = default;
};

// Augmented state [grid current, inductor current, capacitor voltage,
// source voltage, its slope, converter voltage] advanced exactly by e^(M h).
using AugmentedMatrix = Matrix<6>;

AugmentedMatrix BuildAugmentedMatrix(const NetworkElements &elements,
                                     const NetworkTopology &topology);

// Transition matrices for the topologies met so far, for one sub-step length.
struct DiscretisationCache {
  double substep = 0.0;  // s
  std::vector<std::pair<NetworkTopology, AugmentedMatrix>> entries;
};

const AugmentedMatrix &TransitionFor(DiscretisationCache *cache, const NetworkElements &elements,
                                     const NetworkTopology &topology);

// One sub-step of one axis: source voltage goes from source_start to
// source_end, converter voltage is held.
AxisState AdvanceAxis(const AugmentedMatrix &transition, const AxisState &state,
                      double source_start, double source_end, double converter_voltage,
                      double substep);

// Voltage of the filter node (capacitor branch plus damping resistor), and
// of the point of connection on the grid side of the breaker.
double FilterNodeVoltage(const NetworkElements &elements, const NetworkTopology &topology,
                         const AxisState &state);
double ConnectionPointVoltage(const NetworkElements &elements, const NetworkTopology &topology,
                              const AxisState &state, double source_voltage);

}  // namespace tarvelo::sim

#endif

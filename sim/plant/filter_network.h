// The linear part of the plant in the stationary alpha-beta frame: grid
// source behind R-L, breaker, fault branch at the point of connection,
// capacitor with damping resistor, converter-side inductor. The system is
// three-wire, so no zero-sequence current flows. Alpha and beta are solved
// together because a fault between two phases couples them.
//
// State: grid current (from the point of connection towards the source),
// inductor current (from the converter towards the grid), capacitor voltage,
// each in alpha and beta. Inputs: the source voltage, varying linearly over a
// sub-step, and the converter voltage, held over the step as the
// controller's output is.
#ifndef TARVELO_SIM_PLANT_FILTER_NETWORK_H
#define TARVELO_SIM_PLANT_FILTER_NETWORK_H

#include "plant_parameters.h"
#include "small_matrix.h"
#include "three_phase.h"

namespace tarvelo::sim {

struct AxisState {
  double gridCurrent;       // A, point of connection towards the source
  double inductorCurrent;   // A, converter towards the grid
  double capacitorVoltage;  // V
};

// Fault branch between the phases of the point of connection, as a
// conductance in alpha-beta: fault current = conductance x node voltage.
using Conductance = Matrix<2>;

// Resistors of `resistance` (ohm) from each faulted phase to a common,
// floating star point: three phases give a symmetric three-phase fault, two
// a fault between them, fewer no current at all.
Conductance FaultConductance(const std::array<bool, 3> &poles, double resistance);

// Currents into the fault branch per phase, A.
Phases FaultCurrents(const std::array<bool, 3> &poles, double resistance,
                     const AlphaBeta &nodeVoltage);

// Filter node voltage = grid . ig + inductor . iL + capacitor . vc, blocks
// that depend on the topology alone.
struct NodeVoltageBlocks {
  Matrix<2> grid, inductor, capacitor;
};

// What changes the circuit's topology, with the node voltage blocks worked
// out once for it (MakeTopology).
struct NetworkTopology {
  bool breakerClosed = false;
  bool inductorOpen = false;  // bridge blocked with every diode off
  Conductance fault{};        // S
  NodeVoltageBlocks node{};

  bool operator==(const NetworkTopology &other) const {
    return breakerClosed == other.breakerClosed && inductorOpen == other.inductorOpen &&
           fault == other.fault;
  }
};

NetworkTopology MakeTopology(const NetworkElements &elements, bool breakerClosed, bool inductorOpen,
                             const Conductance &fault);

// Augmented state [grid current, inductor current, capacitor voltage, source
// voltage, its slope, converter voltage], alpha and beta of each, advanced
// exactly by e^(M h).
using AugmentedMatrix = Matrix<12>;

AugmentedMatrix BuildAugmentedMatrix(const NetworkElements &elements,
                                     const NetworkTopology &topology);

// One sub-step: source voltage from source_start to source_end, converter
// voltage held.
void AdvanceNetwork(const AugmentedMatrix &transition, AxisState *alpha, AxisState *beta,
                    const AlphaBeta &sourceStart, const AlphaBeta &sourceEnd,
                    const AlphaBeta &converter, double substep);

// Voltage of the filter node (capacitor branch plus damping resistor), and
// of the point of connection on the grid side of the breaker.
AlphaBeta FilterNodeVoltage(const NetworkElements &elements, const NetworkTopology &topology,
                            const AxisState &alpha, const AxisState &beta);
AlphaBeta ConnectionPointVoltage(const NetworkElements &elements, const NetworkTopology &topology,
                                 const AxisState &alpha, const AxisState &beta,
                                 const AlphaBeta &source);

// Current into the filter capacitor branch.
AlphaBeta CapacitorCurrent(const NetworkElements &elements, const NetworkTopology &topology,
                           const AxisState &alpha, const AxisState &beta);

}  // namespace tarvelo::sim

#endif

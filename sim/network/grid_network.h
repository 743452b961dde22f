// The converter's surroundings as a three-phase circuit in phase
// quantities: bridge voltages behind the LC filter, the breaker, an optional
// step-up transformer (three single-phase units wired by the vector group),
// and the grid source behind its impedance with its neutral grounding.
// Zero-sequence currents flow wherever the windings and groundings let them.
// A fault branch of any type may sit at the low-voltage terminals, at the
// point of connection, or at a fraction of the grid impedance.
#ifndef TARVELO_SIM_NETWORK_GRID_NETWORK_H
#define TARVELO_SIM_NETWORK_GRID_NETWORK_H

#include <array>
#include <string>
#include <vector>

#include "exact_substep.h"
#include "linear_circuit.h"

namespace tarvelo::sim {

// High-voltage winding first, then the low-voltage (converter) winding;
// the clock number is the low-voltage side's lag in 30 deg steps.
enum class VectorGroup { DYN11, DYN1, YND11, YND1, YNYN0 };
enum class NeutralGrounding { SOLID, RESISTANCE, ISOLATED };
enum class FaultType { THREE_PHASE, PHASE_PHASE, PHASE_PHASE_GROUND, PHASE_GROUND };
enum class FaultLocation { LV_TERMINALS, CONNECTION, ALONG_GRID };

struct TransformerData {
  double ratedPower = 2.0e6;     // VA
  double lowVoltage = 690.0;     // V, line to line
  double highVoltage = 20000.0;  // V, line to line
  VectorGroup group = VectorGroup::DYN11;
  double shortCircuitImpedance = 0.06;  // pu of its own rating
  double xOverR = 8.0;                  // of the short-circuit impedance
  double magnetisingCurrent = 0.005;    // pu, no-load current's reactive part
  double noLoadLoss = 0.001;            // pu, iron loss at rated voltage
};

struct GridNetworkData {
  // Converter side.
  double filterInductance = 85e-6;    // H
  double filterResistance = 1e-3;     // ohm
  double filterCapacitance = 508e-6;  // F, star, floating star point
  double dampingResistance = 0.02;    // ohm
  double lowVoltage = 690.0;          // V, line to line, base of the shunts there
  double ratedPower = 1.725e6;        // VA, base of the short-circuit ratio
  bool hasTransformer = false;
  TransformerData transformer;
  // Grid at the point of connection (medium voltage with a transformer).
  double gridVoltage = 690.0;      // V, line to line
  double gridFrequency = 50.0;     // Hz
  double shortCircuitRatio = 5.0;  // short-circuit power / rated power
  double xOverR = 10.0;
  NeutralGrounding grounding = NeutralGrounding::SOLID;
  double groundingResistance = 0.0;  // ohm, RESISTANCE only
  // Where along the grid impedance (from the point of connection) a fault
  // node sits, 0 < f < 1.
  double faultFraction = 0.5;
};

struct NetworkFault {
  bool active = false;
  FaultType type = FaultType::THREE_PHASE;
  FaultLocation location = FaultLocation::CONNECTION;
  std::array<bool, 3> phases{true, true, true};  // the faulted ones
  double resistance = 1e-3;                      // ohm, per faulted phase
  double groundResistance = 1e-3;                // ohm, star point to ground (types with ground)
};

// What may change during a run, each change a new circuit with the states
// carried over.
struct NetworkCondition {
  bool breakerClosed = true;
  NetworkFault fault;
  double impedanceScale = 1.0;  // of the grid impedance
  bool operator==(const NetworkCondition &o) const;
};

// Node numbers of one built circuit.
struct NetworkNodes {
  std::array<int, 3> converter{}, filter{}, terminals{}, connection{}, along{}, source{};
  int faultStar = 0;
  int sourceNeutral = 0;
};

// Indices into the state vector of the states a reading needs.
struct NetworkStateIndex {
  std::array<std::size_t, 3> filterInductor{};  // converter towards grid
  std::array<std::size_t, 3> gridInductor{};    // connection towards the source
};

struct BuiltNetwork {
  LinearCircuit circuit;
  NetworkNodes nodes;
  NetworkStateIndex index;
  int breakerShort = -1;  // first of three shorts, -1 when open
  // Each state's element name, as the circuit's netlist names it: lf, ltl,
  // ltm, lth, lgn, lgf (filter, transformer low leakage, magnetising, high
  // leakage, grid near and far part) and cf (capacitor), each with its phase.
  std::vector<std::string> stateNames;
};

// Empty when the data describe a network that can be simulated, else the
// reason naming the value.
std::string CheckGridNetworkData(const GridNetworkData &data);

// Inputs 0..2: bridge voltages against the converter's floating midpoint;
// 3..5: source voltages against the source neutral.
BuiltNetwork BuildGridNetwork(const GridNetworkData &data, const NetworkCondition &condition);

// The grid impedance per phase at scale 1.
void GridImpedance(const GridNetworkData &data, double *resistance, double *inductance);

// Ratio of the transformer's phase-to-ground voltages, high over low (1
// without a transformer).
double VoltageRatio(const GridNetworkData &data);

// Plain copyable: its states and the condition it was last set to.
struct GridNetworkState {
  std::vector<double> states;  // inductor currents, A; capacitor voltages, V
  NetworkCondition condition;
  double time = 0.0;  // s
};

struct DiscretisedCondition {
  NetworkCondition condition;
  BuiltNetwork network;
  StateEquations equations;
  SubstepMap map;
};

struct GridNetwork {
  GridNetworkData data;
  double substep = 0.0;  // s
  GridNetworkState state;
  std::vector<DiscretisedCondition> cache;
  std::size_t current = 0;  // into cache
  std::vector<double> inputStart, inputEnd, scratch;
};

// Empty when the fault can be built, else the reason.
std::string CheckFault(const NetworkFault &fault);

// Standstill: every state 0. Empty on success, else the reason.
std::string InitGridNetwork(GridNetwork *network, const GridNetworkData &data, double substep,
                            const NetworkCondition &condition);

// Takes a new condition; states carry on. Empty on success.
std::string SetNetworkCondition(GridNetwork *network, const NetworkCondition &condition);

// One sub-step: bridge voltages held, source voltages linear from start to end.
void AdvanceGridNetwork(GridNetwork *network, const std::array<double, 3> &bridge,
                        const std::array<double, 3> &sourceStart,
                        const std::array<double, 3> &sourceEnd);

struct NetworkReadings {
  std::array<double, 3> filterCurrent{};      // A, converter towards grid
  std::array<double, 3> filterVoltage{};      // V, capacitor node to ground
  std::array<double, 3> terminalVoltage{};    // V, low-voltage terminals (grid side of breaker)
  std::array<double, 3> breakerCurrent{};     // A, towards the grid
  std::array<double, 3> connectionVoltage{};  // V, point of connection to ground
  std::array<double, 3> gridCurrent{};        // A, connection towards the source
  std::array<double, 3> alongVoltage{};       // V, node along the grid impedance
  std::array<double, 3> faultCurrent{};       // A, from each phase into the fault
};

NetworkReadings ReadGridNetwork(const GridNetwork &network, const std::array<double, 3> &bridge,
                                const std::array<double, 3> &source);

}  // namespace tarvelo::sim

#endif

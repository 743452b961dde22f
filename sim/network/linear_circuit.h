// A linear circuit written as branches between numbered nodes (0 is
// ground), turned into state equations x' = A x + B u: the states are the
// inductor currents, then the capacitor voltages; the inputs are the
// voltage sources. Everything that holds no energy (resistors, ideal
// transformers, closed switches) is solved away by nodal analysis.
#ifndef TARVELO_SIM_NETWORK_LINEAR_CIRCUIT_H
#define TARVELO_SIM_NETWORK_LINEAR_CIRCUIT_H

#include <cstddef>
#include <string>
#include <vector>

#include "dense_matrix.h"

namespace tarvelo::sim {

struct ResistorBranch {
  int from, to;
  double resistance;  // ohm, > 0
};

// State: the current from `from` to `to`.
struct InductorBranch {
  int from, to;
  double inductance;  // H, > 0
  double resistance;  // ohm, in series, >= 0
};

// State: the capacitor's voltage, `from` against `to`, behind its series
// resistance (> 0).
struct CapacitorBranch {
  int from, to;
  double capacitance;  // F
  double resistance;   // ohm
};

// v(plus) - v(minus) = input `input`.
struct VoltageSourceBranch {
  int plus, minus;
  int input;
};

// A closed switch: v(from) = v(to); its current (from -> to) is solved for.
struct ShortBranch {
  int from, to;
};

// Two windings on one core: v(s1) - v(s2) = ratio (v(p1) - v(p2)), and
// the ampere-turns balance, so that the pair neither stores nor loses.
struct IdealTransformerBranch {
  int p1, p2, s1, s2;
  double ratio;  // secondary over primary turns
};

struct LinearCircuit {
  int nodes = 1;   // ground included
  int inputs = 0;  // voltage source inputs
  std::vector<ResistorBranch> resistors;
  std::vector<InductorBranch> inductors;
  std::vector<CapacitorBranch> capacitors;
  std::vector<VoltageSourceBranch> sources;
  std::vector<ShortBranch> shorts;
  std::vector<IdealTransformerBranch> transformers;
};

int AddNode(LinearCircuit *circuit);

// State equations and what the solved network gives: every node voltage and
// every short's current, each a row of `outputFromState` x + `outputFromInput` u
// (nodes 1..N-1 first, then the shorts).
struct StateEquations {
  std::size_t states = 0;
  DenseMatrix a, b;
  DenseMatrix outputFromState, outputFromInput;
};

// Empty on success, else why the circuit cannot be solved.
std::string DeriveStateEquations(const LinearCircuit &circuit, StateEquations *equations);

// Row of `outputFromState` for a node's voltage (node >= 1) and a short's current.
inline std::size_t NodeRow(int node) { return static_cast<std::size_t>(node - 1); }
inline std::size_t ShortRow(const LinearCircuit &circuit, std::size_t shortIndex) {
  return static_cast<std::size_t>(circuit.nodes - 1) + shortIndex;
}

}  // namespace tarvelo::sim

#endif

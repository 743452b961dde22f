/*
 * Derives the state equations x' = A x + B u and the outputs y = C x + D u of a LinearCircuit.
 * With every inductor current and capacitor voltage taken as known, BuildNodal stamps a modified
 * nodal system whose unknowns are the node voltages and extra branch currents, with right-hand
 * sides per state and per input. DeriveStateEquations solves it once for all those columns, giving
 * every unknown as a linear function of states and inputs. From that solution it forms A and B
 * from each inductor's voltage and each capacitor's resistor current, and copies the node and
 * short rows into the outputs. Ground is node 0 and has no unknown.
 */
#include "linear_circuit.h"

namespace tarvelo::sim {
namespace {

// Nodal analysis of the resistive network left when every inductor is a
// current source of its state and every capacitor a voltage behind its
// resistance. Unknowns: node voltages 1..N-1, then the currents of the
// voltage sources, the shorts and the transformers' secondaries.
struct Nodal {
  std::size_t unknowns = 0;
  DenseMatrix g;          // unknowns x unknowns
  DenseMatrix fromState;  // right-hand side per state
  DenseMatrix fromInput;  // right-hand side per input
};

// Node n has row and column n - 1; entries touching ground are dropped, because ground's voltage
// is fixed at 0.
void AddTo(DenseMatrix *m, int row, int col, double value) {
  if (row <= 0 || col <= 0) return;
  m->At(static_cast<std::size_t>(row - 1), static_cast<std::size_t>(col - 1)) += value;
}
void AddRow(DenseMatrix *m, int node, std::size_t col, double value) {
  if (node > 0) m->At(static_cast<std::size_t>(node - 1), col) += value;
}
// Adds +G on both diagonals and -G between the two nodes.
void StampConductance(DenseMatrix *g, int a, int b, double conductance) {
  AddTo(g, a, a, conductance);
  AddTo(g, b, b, conductance);
  AddTo(g, a, b, -conductance);
  AddTo(g, b, a, -conductance);
}

// A branch current `row` (an extra unknown) leaving node `a` and entering `b`.
void StampBranchCurrent(DenseMatrix *g, int a, int b, std::size_t row, double weight) {
  if (a > 0) g->At(static_cast<std::size_t>(a - 1), row) += weight;
  if (b > 0) g->At(static_cast<std::size_t>(b - 1), row) -= weight;
}
// Its constraint row: weight (v(a) - v(b)).
void StampVoltageDifference(DenseMatrix *g, std::size_t row, int a, int b, double weight) {
  if (a > 0) g->At(row, static_cast<std::size_t>(a - 1)) += weight;
  if (b > 0) g->At(row, static_cast<std::size_t>(b - 1)) -= weight;
}

// An inductor's current leaves `from` and enters `to`, so it appears as -1 on `from`'s right-hand
// side and +1 on `to`'s. A capacitor is its voltage behind its resistance: the conductance goes
// into g, and the current G·vc goes onto the right side.
Nodal BuildNodal(const LinearCircuit &c) {
  Nodal n;
  const std::size_t nodeCount = static_cast<std::size_t>(c.nodes - 1);
  const std::size_t states = c.inductors.size() + c.capacitors.size();
  n.unknowns = nodeCount + c.sources.size() + c.shorts.size() + c.transformers.size();
  n.g = ZeroMatrix(n.unknowns, n.unknowns);
  n.fromState = ZeroMatrix(n.unknowns, states);
  n.fromInput = ZeroMatrix(n.unknowns, static_cast<std::size_t>(c.inputs));
  for (const ResistorBranch &r : c.resistors)
    StampConductance(&n.g, r.from, r.to, 1.0 / r.resistance);
  for (std::size_t i = 0; i < c.inductors.size(); ++i) {
    AddRow(&n.fromState, c.inductors[i].from, i, -1.0);
    AddRow(&n.fromState, c.inductors[i].to, i, 1.0);
  }
  for (std::size_t i = 0; i < c.capacitors.size(); ++i) {
    const CapacitorBranch &cap = c.capacitors[i];
    const double conductance = 1.0 / cap.resistance;
    StampConductance(&n.g, cap.from, cap.to, conductance);
    const std::size_t col = c.inductors.size() + i;
    AddRow(&n.fromState, cap.from, col, conductance);
    AddRow(&n.fromState, cap.to, col, -conductance);
  }
  // The extra unknowns follow the nodes in a fixed order of sources, shorts, then transformers,
  // and DeriveStateEquations relies on that order to find the shorts.
  std::size_t row = nodeCount;
  for (const VoltageSourceBranch &s : c.sources) {
    StampBranchCurrent(&n.g, s.plus, s.minus, row, 1.0);
    StampVoltageDifference(&n.g, row, s.plus, s.minus, 1.0);
    // The source's constraint row equals its input.
    n.fromInput.At(row, static_cast<std::size_t>(s.input)) = 1.0;
    ++row;
  }
  for (const ShortBranch &s : c.shorts) {
    StampBranchCurrent(&n.g, s.from, s.to, row, 1.0);
    // A short has the same constraint with a zero right side.
    StampVoltageDifference(&n.g, row, s.from, s.to, 1.0);
    ++row;
  }
  for (const IdealTransformerBranch &t : c.transformers) {
    // The secondary's current leaves s1; the primary then delivers
    // ratio times that current out of p1.
    StampBranchCurrent(&n.g, t.s1, t.s2, row, 1.0);
    StampBranchCurrent(&n.g, t.p1, t.p2, row, -t.ratio);
    StampVoltageDifference(&n.g, row, t.s1, t.s2, 1.0);
    // The constraint is v(s1) - v(s2) = ratio (v(p1) - v(p2)); for example, ratio 50 turns a 398 V
    // primary into 19.9 kV.
    StampVoltageDifference(&n.g, row, t.p1, t.p2, -t.ratio);
    ++row;
  }
  return n;
}

// The voltage between two nodes in one solved column, with ground read as 0.
double Difference(const DenseMatrix &m, int a, int b, std::size_t col) {
  const double va = a > 0 ? m.At(static_cast<std::size_t>(a - 1), col) : 0.0;
  const double vb = b > 0 ? m.At(static_cast<std::size_t>(b - 1), col) : 0.0;
  return va - vb;
}

bool ValidNode(const LinearCircuit &c, int node) { return node >= 0 && node < c.nodes; }

// Positive resistances keep every 1/R finite, and every node index must lie inside the circuit.
std::string CheckBranches(const LinearCircuit &c) {
  for (const ResistorBranch &r : c.resistors)
    if (!(r.resistance > 0.0) || !ValidNode(c, r.from) || !ValidNode(c, r.to))
      return "a resistor needs a resistance above 0 ohm between two nodes of the circuit";
  for (const InductorBranch &l : c.inductors)
    if (!(l.inductance > 0.0) || !(l.resistance >= 0.0) || !ValidNode(c, l.from) ||
        !ValidNode(c, l.to))
      return "an inductor needs an inductance above 0 H and a resistance of at least 0 ohm";
  for (const CapacitorBranch &k : c.capacitors)
    if (!(k.capacitance > 0.0) || !(k.resistance > 0.0) || !ValidNode(c, k.from) ||
        !ValidNode(c, k.to))
      return "a capacitor needs a capacitance above 0 F and a series resistance above 0 ohm";
  for (const VoltageSourceBranch &s : c.sources)
    if (s.input < 0 || s.input >= c.inputs || !ValidNode(c, s.plus) || !ValidNode(c, s.minus))
      return "a voltage source names an input or a node the circuit does not have";
  return {};
}

}  // namespace

int AddNode(LinearCircuit *circuit) { return circuit->nodes++; }

std::string DeriveStateEquations(const LinearCircuit &circuit, StateEquations *equations) {
  const std::string problem = CheckBranches(circuit);
  if (!problem.empty()) return problem;
  const Nodal n = BuildNodal(circuit);
  // State columns come first and input columns after, so one solve yields both.
  DenseMatrix rhs = ZeroMatrix(n.unknowns, n.fromState.cols + n.fromInput.cols);
  for (std::size_t r = 0; r < n.unknowns; ++r) {
    for (std::size_t c = 0; c < n.fromState.cols; ++c) rhs.At(r, c) = n.fromState.At(r, c);
    for (std::size_t c = 0; c < n.fromInput.cols; ++c)
      rhs.At(r, n.fromState.cols + c) = n.fromInput.At(r, c);
  }
  DenseMatrix solved;
  // A singular g means a node without a path that fixes its voltage, or a loop of voltage
  // constraints.
  if (!SolveColumns(n.g, rhs, &solved))
    return "the network has a node or loop without a defined voltage or current";

  StateEquations &e = *equations;
  e.states = n.fromState.cols;
  const std::size_t inputs = n.fromInput.cols;
  // The outputs are the non-ground node voltages, then the short currents; source and transformer
  // currents are not outputs.
  const std::size_t outputs = static_cast<std::size_t>(circuit.nodes - 1) + circuit.shorts.size();
  e.outputFromState = ZeroMatrix(outputs, e.states);
  e.outputFromInput = ZeroMatrix(outputs, inputs);
  for (std::size_t r = 0; r < outputs; ++r) {
    // Shorts follow the voltage sources among the unknowns.
    const std::size_t from =
        r < static_cast<std::size_t>(circuit.nodes - 1) ? r : r + circuit.sources.size();
    for (std::size_t c = 0; c < e.states; ++c) e.outputFromState.At(r, c) = solved.At(from, c);
    for (std::size_t c = 0; c < inputs; ++c)
      e.outputFromInput.At(r, c) = solved.At(from, e.states + c);
  }
  e.a = ZeroMatrix(e.states, e.states);
  e.b = ZeroMatrix(e.states, inputs);
  const std::size_t total = e.states + inputs;
  for (std::size_t i = 0; i < circuit.inductors.size(); ++i) {
    const InductorBranch &l = circuit.inductors[i];
    for (std::size_t c = 0; c < total; ++c) {
      // L di/dt = v(from) - v(to) - R i, and the resistance term goes on the diagonal below.
      const double v = Difference(solved, l.from, l.to, c) / l.inductance;
      if (c < e.states)
        e.a.At(i, c) = v;
      else
        e.b.At(i, c - e.states) = v;
    }
    e.a.At(i, i) -= l.resistance / l.inductance;
  }
  for (std::size_t k = 0; k < circuit.capacitors.size(); ++k) {
    const CapacitorBranch &cap = circuit.capacitors[k];
    const std::size_t i = circuit.inductors.size() + k;
    // The capacitor's current is (v(from) - v(to) - vc) / R, so dvc/dt is that current over C.
    // That makes the node difference times 1/(RC), minus vc/(RC) on the diagonal.
    const double scale = 1.0 / (cap.resistance * cap.capacitance);
    for (std::size_t c = 0; c < total; ++c) {
      const double v = Difference(solved, cap.from, cap.to, c) * scale;
      if (c < e.states)
        e.a.At(i, c) = v;
      else
        e.b.At(i, c - e.states) = v;
    }
    e.a.At(i, i) -= scale;
  }
  return {};
}

}  // namespace tarvelo::sim

#include "filter_network.h"

#include <cmath>

namespace tarvelo::sim {
namespace {

// Positions in the augmented state; each quantity takes two places, alpha
// then beta.
enum { GRID = 0, INDUCTOR = 2, CAPACITOR = 4, SOURCE = 6, SLOPE = 8, CONVERTER = 10 };

using Block = Matrix<2>;

Block Scaled(const Block &m, double k) {
  Block r = m;
  for (auto &row : r)
    for (double &v : row) v *= k;
  return r;
}

Block Sum(const Block &a, const Block &b) {
  Block r = a;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) r[i][j] += b[i][j];
  return r;
}

Block Inverse(const Block &m) {
  const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  return {{{m[1][1] / det, -m[0][1] / det}, {-m[1][0] / det, m[0][0] / det}}};
}

AlphaBeta Apply(const Block &m, const AlphaBeta &x) {
  return {m[0][0] * x.alpha + m[0][1] * x.beta, m[1][0] * x.alpha + m[1][1] * x.beta};
}

void Place(AugmentedMatrix *m, int row, int column, const Block &b) {
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) (*m)[row + i][column + j] += b[i][j];
}

// A fault conductance is symmetric and positive semi-definite of rank 0, 1
// or 2. Its pseudo-inverse and the projection on its range describe the
// grid side with the breaker open, where the grid feeds the fault alone.
void PseudoInverse(const Block &g, Block *inverse, Block *range) {
  const double trace = g[0][0] + g[1][1];
  const double det = g[0][0] * g[1][1] - g[0][1] * g[1][0];
  if (trace <= 0.0) {
    *inverse = Block{};
    *range = Block{};
  } else if (std::fabs(det) > 1e-12 * trace * trace) {
    *inverse = Inverse(g);
    *range = Identity<2>();
  } else {
    *inverse = Scaled(g, 1.0 / (trace * trace));
    *range = Scaled(g, 1.0 / trace);
  }
}

NodeVoltageBlocks NodeCoefficients(const NetworkElements &e, bool breakerClosed, bool inductorOpen,
                                   const Conductance &fault) {
  const double rd = e.dampingResistance;
  NodeVoltageBlocks n{};
  if (!breakerClosed) {
    // The capacitor current is the inductor current alone.
    n.capacitor = Identity<2>();
    if (!inductorOpen) n.inductor = Scaled(Identity<2>(), rd);
    return n;
  }
  // v = vc + Rd (iL - ig - G v), solved for v.
  const Block m = Inverse(Sum(Identity<2>(), Scaled(fault, rd)));
  n.capacitor = m;
  n.grid = Scaled(m, -rd);
  if (!inductorOpen) n.inductor = Scaled(m, rd);
  return n;
}

AlphaBeta Grid(const AxisState &a, const AxisState &b) { return {a.gridCurrent, b.gridCurrent}; }
AlphaBeta Inductor(const AxisState &a, const AxisState &b) {
  return {a.inductorCurrent, b.inductorCurrent};
}
AlphaBeta Capacitor(const AxisState &a, const AxisState &b) {
  return {a.capacitorVoltage, b.capacitorVoltage};
}

AlphaBeta Add(const AlphaBeta &x, const AlphaBeta &y) {
  return {x.alpha + y.alpha, x.beta + y.beta};
}

}  // namespace

NetworkTopology MakeTopology(const NetworkElements &elements, bool breakerClosed, bool inductorOpen,
                             const Conductance &fault) {
  NetworkTopology t;
  t.breakerClosed = breakerClosed;
  t.inductorOpen = inductorOpen;
  t.fault = fault;
  t.node = NodeCoefficients(elements, breakerClosed, inductorOpen, fault);
  return t;
}

Conductance FaultConductance(const std::array<bool, 3> &poles, double resistance) {
  // Phase admittance of resistors to a floating star: Y = (I - 1 1'/n) / R
  // over the n faulted phases; in alpha-beta G = (2/3) T' Y T, with T the
  // alpha-beta to phase map.
  int n = 0;
  for (bool p : poles) n += p;
  Conductance g{};
  if (n < 2) return g;
  constexpr double kHalfSqrt3 = 0.8660254037844386;
  const double t[3][2] = {{1.0, 0.0}, {-0.5, kHalfSqrt3}, {-0.5, -kHalfSqrt3}};
  double y[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (poles[i] && poles[j]) y[i][j] = ((i == j ? 1.0 : 0.0) - 1.0 / n) / resistance;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      double sum = 0.0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) sum += t[i][r] * y[i][j] * t[j][c];
      g[r][c] = 2.0 / 3.0 * sum;
    }
  return g;
}

Phases FaultCurrents(const std::array<bool, 3> &poles, double resistance, const AlphaBeta &node) {
  if (poles[0] + poles[1] + poles[2] < 2) return {0.0, 0.0, 0.0};
  const Phases v = ToPhases(node);
  int n = 0;
  double mean = 0.0;
  for (int k = 0; k < 3; ++k) {
    if (poles[k]) {
      ++n;
      mean += v[k];
    }
  }
  Phases i{};
  if (n < 2) return i;
  mean /= n;
  for (int k = 0; k < 3; ++k) i[k] = poles[k] ? (v[k] - mean) / resistance : 0.0;
  return i;
}

AugmentedMatrix BuildAugmentedMatrix(const NetworkElements &e, const NetworkTopology &t) {
  AugmentedMatrix m{};
  const Block identity = Identity<2>();
  const NodeVoltageBlocks &node = t.node;

  if (t.breakerClosed) {
    // Lg dig/dt = v_node - Rg ig - e_source
    const double k = 1.0 / e.gridInductance;
    Place(&m, GRID, GRID, Scaled(Sum(node.grid, Scaled(identity, -e.gridResistance)), k));
    Place(&m, GRID, INDUCTOR, Scaled(node.inductor, k));
    Place(&m, GRID, CAPACITOR, Scaled(node.capacitor, k));
    Place(&m, GRID, SOURCE, Scaled(identity, -k));
  } else {
    // The grid feeds the fault branch alone, along the directions in which
    // the branch conducts: v_poc = -G+ ig there.
    Block inverse, range;
    PseudoInverse(t.fault, &inverse, &range);
    const double k = 1.0 / e.gridInductance;
    Place(&m, GRID, GRID,
          Scaled(Multiply(range, Sum(inverse, Scaled(identity, e.gridResistance))), -k));
    Place(&m, GRID, SOURCE, Scaled(range, -k));
  }

  if (!t.inductorOpen) {
    // Lf diL/dt = v_converter - Rf iL - v_node
    const double k = 1.0 / e.filterInductance;
    Place(&m, INDUCTOR, GRID, Scaled(node.grid, -k));
    Place(&m, INDUCTOR, INDUCTOR,
          Scaled(Sum(node.inductor, Scaled(identity, e.filterResistance)), -k));
    Place(&m, INDUCTOR, CAPACITOR, Scaled(node.capacitor, -k));
    Place(&m, INDUCTOR, CONVERTER, Scaled(identity, k));
  }

  // C dvc/dt = iL - ig - G v_node (open breaker: iL alone)
  const double k = 1.0 / e.capacitance;
  if (!t.inductorOpen) Place(&m, CAPACITOR, INDUCTOR, Scaled(identity, k));
  if (t.breakerClosed) {
    Place(&m, CAPACITOR, GRID, Scaled(identity, -k));
    Place(&m, CAPACITOR, GRID, Scaled(Multiply(t.fault, node.grid), -k));
    Place(&m, CAPACITOR, INDUCTOR, Scaled(Multiply(t.fault, node.inductor), -k));
    Place(&m, CAPACITOR, CAPACITOR, Scaled(Multiply(t.fault, node.capacitor), -k));
  }

  Place(&m, SOURCE, SLOPE, identity);
  return m;
}

void AdvanceNetwork(const AugmentedMatrix &transition, AxisState *alpha, AxisState *beta,
                    const AlphaBeta &sourceStart, const AlphaBeta &sourceEnd,
                    const AlphaBeta &converter, double substep) {
  const Vector<12> z{alpha->gridCurrent,
                     beta->gridCurrent,
                     alpha->inductorCurrent,
                     beta->inductorCurrent,
                     alpha->capacitorVoltage,
                     beta->capacitorVoltage,
                     sourceStart.alpha,
                     sourceStart.beta,
                     (sourceEnd.alpha - sourceStart.alpha) / substep,
                     (sourceEnd.beta - sourceStart.beta) / substep,
                     converter.alpha,
                     converter.beta};
  // Only the six circuit rows change; the input rows just carry the inputs.
  double next[6];
  for (int i = 0; i < 6; ++i) {
    double sum = 0.0;
    for (int j = 0; j < 12; ++j) sum += transition[i][j] * z[j];
    next[i] = sum;
  }
  *alpha = {next[GRID], next[INDUCTOR], next[CAPACITOR]};
  *beta = {next[GRID + 1], next[INDUCTOR + 1], next[CAPACITOR + 1]};
}

AlphaBeta FilterNodeVoltage(const NetworkElements &elements, const NetworkTopology &topology,
                            const AxisState &alpha, const AxisState &beta) {
  (void)elements;
  const NodeVoltageBlocks &n = topology.node;
  return Add(Add(Apply(n.grid, Grid(alpha, beta)), Apply(n.inductor, Inductor(alpha, beta))),
             Apply(n.capacitor, Capacitor(alpha, beta)));
}

AlphaBeta ConnectionPointVoltage(const NetworkElements &elements, const NetworkTopology &topology,
                                 const AxisState &alpha, const AxisState &beta,
                                 const AlphaBeta &source) {
  if (topology.breakerClosed) return FilterNodeVoltage(elements, topology, alpha, beta);
  // Along the fault's directions the fault branch sets the voltage; across
  // them no current flows and the point of connection shows the source.
  Block inverse, range;
  PseudoInverse(topology.fault, &inverse, &range);
  const AlphaBeta driven = Apply(inverse, Grid(alpha, beta));
  const AlphaBeta along = Apply(range, source);
  return {-driven.alpha + source.alpha - along.alpha, -driven.beta + source.beta - along.beta};
}

AlphaBeta CapacitorCurrent(const NetworkElements &elements, const NetworkTopology &topology,
                           const AxisState &alpha, const AxisState &beta) {
  const AlphaBeta il = topology.inductorOpen ? AlphaBeta{0.0, 0.0} : Inductor(alpha, beta);
  if (!topology.breakerClosed) return il;
  const AlphaBeta ig = Grid(alpha, beta);
  const AlphaBeta fault = Apply(topology.fault, FilterNodeVoltage(elements, topology, alpha, beta));
  return {il.alpha - ig.alpha - fault.alpha, il.beta - ig.beta - fault.beta};
}

}  // namespace tarvelo::sim

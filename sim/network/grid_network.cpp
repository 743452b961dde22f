/*
 * Builds the converter-to-grid circuit for one NetworkCondition, checks the data and faults, and
 * steps and reads the result. InitGridNetwork checks the data, stores it with the sub-step,
 * empties the cache and zeroes the state, then calls SetNetworkCondition. SetNetworkCondition
 * either switches to a cached entry with an equal condition, or builds the circuit, derives its
 * state equations, discretises them for the sub-step and appends the new entry. AdvanceGridNetwork
 * applies the current entry's map to the one state vector that every entry shares, and
 * ReadGridNetwork turns states and inputs into currents and voltages. The states carry over
 * between conditions because a condition changes only resistors, shorts and impedance values,
 * never the set of inductors or capacitors, so the state layout stays the same.
 */
#include "grid_network.h"

#include <cmath>

namespace tarvelo::sim {
namespace {

constexpr double kSqrt3 = 1.7320508075688772;
constexpr double kTwoPi = 6.283185307179586;
// Each node that only inductors, windings or open switches reach gets a
// resistor to ground of this many base impedances: it defines the node's
// voltage and carries a millionth of rated current.
constexpr double kShuntBases = 1e6;

// YND groups put the delta on the low-voltage winding, since the high-voltage winding is named
// first. DYN groups put it on the high-voltage winding, and YNYN0 has no delta at all.
bool IsDeltaLow(VectorGroup g) { return g == VectorGroup::YND11 || g == VectorGroup::YND1; }
bool IsDeltaHigh(VectorGroup g) { return g == VectorGroup::DYN11 || g == VectorGroup::DYN1; }

// Turns a phase index into the size type that std::array subscripts take.
std::size_t At(int k) { return static_cast<std::size_t>(k); }

// Collects the circuit and the names of its inductors and capacitors in the order they are added.
// States list inductor currents first and capacitor voltages after, so the two name lists joined
// give each state's name.
struct Builder {
  LinearCircuit c;
  std::vector<std::string> inductorNames, capacitorNames;
  // The returned index is also this inductor's state index, because inductors occupy the first
  // states.
  int AddInductor(const std::string &name, int from, int to, double inductance, double resistance) {
    inductorNames.push_back(name);
    c.inductors.push_back({from, to, inductance, resistance});
    return static_cast<int>(c.inductors.size()) - 1;
  }
  void AddResistor(int from, int to, double resistance) {
    c.resistors.push_back({from, to, resistance});
  }
  // Braced initialisation evaluates left to right, so phases a, b and c get ascending node
  // numbers.
  std::array<int, 3> AddPhaseNodes() { return {AddNode(&c), AddNode(&c), AddNode(&c)}; }
};

// Each true converts to 1, so this is the number of faulted phases.
int Count(const std::array<bool, 3> &phases) { return phases[0] + phases[1] + phases[2]; }

// The number of phases a fault type must name; a value outside the listed types gives 0.
int WantedPhases(FaultType type) {
  switch (type) {
    case FaultType::THREE_PHASE: return 3;
    case FaultType::PHASE_PHASE:
    case FaultType::PHASE_PHASE_GROUND: return 2;
    case FaultType::PHASE_GROUND: return 1;
  }
  return 0;
}

// Only these types add the fault star's resistance to ground.
bool Grounded(FaultType type) {
  return type == FaultType::PHASE_PHASE_GROUND || type == FaultType::PHASE_GROUND;
}

// Adds one single-phase unit per phase. A delta winding sees the line-to-line voltage and a star
// winding that voltage over √3, and the base impedance is the winding voltage squared over a third
// of the rating. With the defaults (DYN11, 690 V, 20 kV, 2 MVA), the low star winding is 398.4 V,
// the base is 158700 / 666667 ≈ 0.238 ohm and the ratio is 20000 / 398.4 ≈ 50.2.
void AddTransformer(Builder *b, const GridNetworkData &d, const std::array<int, 3> &low,
                    const std::array<int, 3> &high) {
  const TransformerData &t = d.transformer;
  const double omega = kTwoPi * d.gridFrequency;
  const double lowWinding = IsDeltaLow(t.group) ? t.lowVoltage : t.lowVoltage / kSqrt3;
  const double highWinding = IsDeltaHigh(t.group) ? t.highVoltage : t.highVoltage / kSqrt3;
  const double ratio = highWinding / lowWinding;
  const double base = lowWinding * lowWinding / (t.ratedPower / 3.0);
  const double angle = std::atan(t.xOverR);
  // Splits the pu short-circuit impedance by X/R. With 0.06 pu and X/R 8 on a 0.238 ohm base, r ≈
  // 0.00177 ohm and x ≈ 0.0142 ohm.
  const double r = t.shortCircuitImpedance * std::cos(angle) * base;
  const double x = t.shortCircuitImpedance * std::sin(angle) * base;
  for (int k = 0; k < 3; ++k) {
    const std::string phase(1, "abc"[k]);
    const int next = (k + 1) % 3;
    const int prev = (k + 2) % 3;
    int low1 = low[At(k)];
    // A winding end left at 0 is the ground node, so a star winding's neutral is solidly grounded.
    // A delta winding instead ends on the neighbouring phase that the clock number picks.
    int low2 = 0;
    if (t.group == VectorGroup::YND11) low2 = low[At(prev)];
    if (t.group == VectorGroup::YND1) low2 = low[At(next)];
    int high1 = high[At(k)];
    int high2 = 0;
    if (t.group == VectorGroup::DYN11) high2 = high[At(next)];
    if (t.group == VectorGroup::DYN1) high2 = high[At(prev)];
    // Half the leakage on either side of the core; the magnetising branch
    // across the low-voltage winding between the halves.
    const int core = AddNode(&b->c);
    const int secondary = AddNode(&b->c);
    b->AddInductor("ltl" + phase, low1, core, 0.5 * x / omega, 0.5 * r);
    // A resistor of base / noLoadLoss dissipates noLoadLoss pu at rated winding voltage, and the
    // inductor after it, with reactance base / magnetisingCurrent, draws magnetisingCurrent pu.
    b->AddResistor(core, low2, base / t.noLoadLoss);
    b->AddInductor("ltm" + phase, core, low2, base / (t.magnetisingCurrent * omega), 0.0);
    // An ideal unit of ratio high over low winding voltage links the core winding to the
    // high-voltage leakage.
    b->c.transformers.push_back({core, low2, secondary, high2, ratio});
    // The other half of the leakage, referred to the high side by ratio squared.
    b->AddInductor("lth" + phase, high1, secondary, 0.5 * x * ratio * ratio / omega,
                   0.5 * r * ratio * ratio);
  }
}

// Maps a fault location to its three phase nodes; the return after the switch serves only values
// outside the enum.
const std::array<int, 3> &FaultNodes(const NetworkNodes &n, FaultLocation location) {
  switch (location) {
    case FaultLocation::LV_TERMINALS: return n.terminals;
    case FaultLocation::CONNECTION: return n.connection;
    case FaultLocation::ALONG_GRID: return n.along;
  }
  return n.connection;
}

}  // namespace

// Fault details count only while the fault is active, so all inactive faults compare equal and
// share one cache entry. Doubles compare exactly, so a scale that differs only by rounding builds
// a new circuit.
bool NetworkCondition::operator==(const NetworkCondition &o) const {
  const NetworkFault &a = fault;
  const NetworkFault &b = o.fault;
  const bool sameFault =
      a.active == b.active &&
      (!a.active || (a.type == b.type && a.location == b.location && a.phases == b.phases &&
                     a.resistance == b.resistance && a.groundResistance == b.groundResistance));
  return breakerClosed == o.breakerClosed && impedanceScale == o.impedanceScale && sameFault;
}

void GridImpedance(const GridNetworkData &d, double *resistance, double *inductance) {
  const double z = d.gridVoltage * d.gridVoltage / (d.shortCircuitRatio * d.ratedPower);
  const double angle = std::atan(d.xOverR);
  *resistance = z * std::cos(angle);
  *inductance = z * std::sin(angle) / (kTwoPi * d.gridFrequency);
}

double VoltageRatio(const GridNetworkData &d) {
  // Without a transformer both sides share one voltage, which CheckGridNetworkData enforces.
  return d.hasTransformer ? d.transformer.highVoltage / d.transformer.lowVoltage : 1.0;
}

std::string CheckGridNetworkData(const GridNetworkData &d) {
  // Negated comparisons make NaN fail every check, and `positive` also rejects infinity. Only the
  // first failing check's reason is returned.
  auto positive = [](double v) { return std::isfinite(v) && v > 0.0; };
  if (!positive(d.filterInductance) || !positive(d.filterCapacitance) ||
      !positive(d.dampingResistance) || !(d.filterResistance >= 0.0))
    return "the filter needs a positive inductance, capacitance and damping resistance";
  if (!positive(d.lowVoltage) || !positive(d.ratedPower) || !positive(d.gridVoltage) ||
      !positive(d.gridFrequency))
    return "voltages, rated power and frequency must be positive";
  if (!positive(d.shortCircuitRatio) || !positive(d.xOverR))
    return "the grid's short-circuit ratio and X/R must be positive";
  // At 0 or 1, one part of the grid impedance would get zero inductance, which
  // DeriveStateEquations rejects.
  if (!(d.faultFraction > 0.0 && d.faultFraction < 1.0))
    return "the fault's place along the grid impedance must be between 0 and 1 (exclusive)";
  if (d.grounding == NeutralGrounding::RESISTANCE && !positive(d.groundingResistance))
    return "a resistance-grounded neutral needs a grounding resistance above 0 ohm";
  if (d.hasTransformer) {
    const TransformerData &t = d.transformer;
    if (!positive(t.ratedPower) || !positive(t.lowVoltage) || !positive(t.highVoltage))
      return "the transformer needs a positive rating and voltages";
    if (!(t.shortCircuitImpedance > 0.0 && t.shortCircuitImpedance < 1.0) || !positive(t.xOverR))
      return "the transformer's short-circuit impedance must be 0 to 1 pu with a positive X/R";
    if (!(t.magnetisingCurrent > 0.0 && t.magnetisingCurrent < 1.0) ||
        !(t.noLoadLoss > 0.0 && t.noLoadLoss < 1.0))
      return "the transformer's magnetising current and no-load loss must be above 0 and below 1 "
             "pu";
    // The transformer's ratings must equal the network's voltages to a relative 1e-9.
    if (std::fabs(t.lowVoltage - d.lowVoltage) > 1e-9 * d.lowVoltage ||
        std::fabs(t.highVoltage - d.gridVoltage) > 1e-9 * d.gridVoltage)
      return "the transformer's voltages must be the converter's and the grid's";
  } else if (std::fabs(d.gridVoltage - d.lowVoltage) > 1e-9 * d.lowVoltage) {
    return "without a transformer the grid voltage is the converter's";
  }
  return {};
}

BuiltNetwork BuildGridNetwork(const GridNetworkData &d, const NetworkCondition &condition) {
  Builder b;
  BuiltNetwork out;
  NetworkNodes &n = out.nodes;
  // Each shunt is kShuntBases times its voltage level's base impedance; with the defaults the
  // low-voltage shunt is 1e6 · 690² / 1.725 MVA ≈ 276 kohm.
  const double lowShunt = kShuntBases * d.lowVoltage * d.lowVoltage / d.ratedPower;
  const double gridShunt = kShuntBases * d.gridVoltage * d.gridVoltage / d.ratedPower;

  // The converter's midpoint and the filter capacitors' star point otherwise float, so each gets a
  // shunt that defines its voltage.
  const int midpoint = AddNode(&b.c);
  b.AddResistor(midpoint, 0, lowShunt);
  n.converter = b.AddPhaseNodes();
  n.filter = b.AddPhaseNodes();
  const int star = AddNode(&b.c);
  b.AddResistor(star, 0, lowShunt);
  // Inputs 0..2 drive the bridge sources and 3..5 the grid sources.
  b.c.inputs = 6;
  for (int k = 0; k < 3; ++k) {
    b.c.sources.push_back({n.converter[At(k)], midpoint, k});
    out.index.filterInductor[At(k)] = static_cast<std::size_t>(
        b.AddInductor(std::string("lf") + "abc"[k], n.converter[At(k)], n.filter[At(k)],
                      d.filterInductance, d.filterResistance));
  }
  n.terminals = b.AddPhaseNodes();
  // Without a transformer, the point of connection is the terminals themselves, so connection
  // readings and CONNECTION faults use the terminal nodes.
  n.connection = d.hasTransformer ? b.AddPhaseNodes() : n.terminals;
  n.along = b.AddPhaseNodes();
  n.source = b.AddPhaseNodes();
  for (int k = 0; k < 3; ++k) b.AddResistor(n.terminals[At(k)], 0, lowShunt);
  if (d.hasTransformer) {
    for (int k = 0; k < 3; ++k) b.AddResistor(n.connection[At(k)], 0, gridShunt);
    AddTransformer(&b, d, n.terminals, n.connection);
  }
  double r = 0.0;
  double l = 0.0;
  GridImpedance(d, &r, &l);
  // The condition's scale multiplies r and L alike, so X/R is kept.
  r *= condition.impedanceScale;
  l *= condition.impedanceScale;
  const double f = d.faultFraction;
  switch (d.grounding) {
    // Solid grounding makes the source neutral ground node 0; an isolated neutral is held only by
    // a shunt.
    case NeutralGrounding::SOLID: n.sourceNeutral = 0; break;
    case NeutralGrounding::RESISTANCE:
      n.sourceNeutral = AddNode(&b.c);
      b.AddResistor(n.sourceNeutral, 0, d.groundingResistance);
      break;
    case NeutralGrounding::ISOLATED:
      n.sourceNeutral = AddNode(&b.c);
      b.AddResistor(n.sourceNeutral, 0, gridShunt);
      break;
  }
  for (int k = 0; k < 3; ++k) {
    b.AddResistor(n.along[At(k)], 0, gridShunt);
    // The grid impedance splits at faultFraction: the near part runs from the connection to the
    // along node and the far part from there to the source.
    out.index.gridInductor[At(k)] = static_cast<std::size_t>(b.AddInductor(
        std::string("lgn") + "abc"[k], n.connection[At(k)], n.along[At(k)], f * l, f * r));
    b.AddInductor(std::string("lgf") + "abc"[k], n.along[At(k)], n.source[At(k)], (1.0 - f) * l,
                  (1.0 - f) * r);
    b.c.sources.push_back({n.source[At(k)], n.sourceNeutral, 3 + k});
  }
  // Capacitors come after every inductor, matching their states, which follow the inductor
  // currents.
  for (int k = 0; k < 3; ++k) {
    b.capacitorNames.push_back(std::string("cf") + "abc"[k]);
    b.c.capacitors.push_back({n.filter[At(k)], star, d.filterCapacitance, d.dampingResistance});
  }

  // A closed breaker is three zero-voltage shorts, and breakerShort records the first so that
  // readings find all three. When the breaker is open, the filter and terminals stay apart and
  // breakerShort stays -1.
  if (condition.breakerClosed) {
    out.breakerShort = static_cast<int>(b.c.shorts.size());
    for (int k = 0; k < 3; ++k) b.c.shorts.push_back({n.filter[At(k)], n.terminals[At(k)]});
  }
  // The fault star and its shunt exist in every condition; a grounded fault's resistance then sits
  // in parallel with that shunt.
  n.faultStar = AddNode(&b.c);
  b.AddResistor(n.faultStar, 0, gridShunt);
  const NetworkFault &fault = condition.fault;
  if (fault.active) {
    const std::array<int, 3> &at = FaultNodes(n, fault.location);
    for (int k = 0; k < 3; ++k) {
      // A three-phase fault uses every phase, whatever `phases` says.
      if (fault.type == FaultType::THREE_PHASE || fault.phases[At(k)])
        b.AddResistor(at[At(k)], n.faultStar, fault.resistance);
    }
    if (Grounded(fault.type)) b.AddResistor(n.faultStar, 0, fault.groundResistance);
  }
  out.circuit = b.c;
  // Inductor names, then capacitor names, which is the order of the states.
  out.stateNames = b.inductorNames;
  out.stateNames.insert(out.stateNames.end(), b.capacitorNames.begin(), b.capacitorNames.end());
  return out;
}

// An inactive fault passes unchecked. Both resistances must be above 0 even for types without
// ground, and a three-phase fault may name any phases. For example, PHASE_PHASE with {true, false,
// true} passes, while {true, false, false} fails.
std::string CheckFault(const NetworkFault &fault) {
  if (!fault.active) return {};
  if (fault.type != FaultType::THREE_PHASE && Count(fault.phases) != WantedPhases(fault.type))
    return "the fault names the wrong number of phases for its type";
  if (!(fault.resistance > 0.0) || !(fault.groundResistance > 0.0))
    return "a fault's resistances must be above 0 ohm";
  return {};
}

std::string InitGridNetwork(GridNetwork *network, const GridNetworkData &data, double substep,
                            const NetworkCondition &condition) {
  std::string problem = CheckGridNetworkData(data);
  if (!problem.empty()) return problem;
  if (!(substep > 0.0)) return "the sub-step must be above 0 s";
  // Data and sub-step are stored before SetNetworkCondition, because it builds from them.
  network->data = data;
  network->substep = substep;
  network->cache.clear();
  network->state = GridNetworkState{};
  network->state.condition = condition;
  problem = SetNetworkCondition(network, condition);
  if (!problem.empty()) return problem;
  // The state count comes from the entry just made current. The six inputs and the scratch vector
  // are sized here once, so stepping allocates nothing.
  network->state.states.assign(network->cache[network->current].equations.states, 0.0);
  network->inputStart.assign(6, 0.0);
  network->inputEnd.assign(6, 0.0);
  network->scratch.assign(network->state.states.size(), 0.0);
  return {};
}

// A linear search whose hit only switches `current`, skipping checks the condition already passed.
// The cache grows by one entry per distinct condition and is never pruned, and a failure returns
// before `current` or the state's condition change.
std::string SetNetworkCondition(GridNetwork *network, const NetworkCondition &condition) {
  for (std::size_t i = 0; i < network->cache.size(); ++i) {
    if (network->cache[i].condition == condition) {
      network->current = i;
      network->state.condition = condition;
      return {};
    }
  }
  if (!(condition.impedanceScale > 0.0) || !std::isfinite(condition.impedanceScale))
    return "the grid impedance's scale must be a positive number";
  const std::string faultProblem = CheckFault(condition.fault);
  if (!faultProblem.empty()) return faultProblem;
  DiscretisedCondition entry;
  entry.condition = condition;
  entry.network = BuildGridNetwork(network->data, condition);
  const std::string problem = DeriveStateEquations(entry.network.circuit, &entry.equations);
  if (!problem.empty()) return problem;
  entry.map = DiscretiseSubstep(entry.equations, network->substep);
  network->cache.push_back(std::move(entry));
  network->current = network->cache.size() - 1;
  network->state.condition = condition;
  return {};
}

void AdvanceGridNetwork(GridNetwork *network, const std::array<double, 3> &bridge,
                        const std::array<double, 3> &sourceStart,
                        const std::array<double, 3> &sourceEnd) {
  // The bridge voltages are held, with start and end equal, while the source voltages ramp.
  for (std::size_t k = 0; k < 3; ++k) {
    network->inputStart[k] = bridge[k];
    network->inputEnd[k] = bridge[k];
    network->inputStart[3 + k] = sourceStart[k];
    network->inputEnd[3 + k] = sourceEnd[k];
  }
  AdvanceSubstep(network->cache[network->current].map, &network->state.states, network->inputStart,
                 network->inputEnd, &network->scratch);
  // Time advances by exactly one sub-step per call.
  network->state.time += network->substep;
}

namespace {

// One row of y = C x + D u, with inputs ordered bridge then source as BuildGridNetwork numbers
// them.
double Output(const StateEquations &e, std::size_t row, const std::vector<double> &x,
              const std::array<double, 3> &bridge, const std::array<double, 3> &source) {
  double sum = 0.0;
  for (std::size_t c = 0; c < e.states; ++c) sum += e.outputFromState.At(row, c) * x[c];
  for (std::size_t k = 0; k < 3; ++k) {
    sum += e.outputFromInput.At(row, k) * bridge[k];
    sum += e.outputFromInput.At(row, 3 + k) * source[k];
  }
  return sum;
}

}  // namespace

// Currents come straight from states; voltages also use `bridge` and `source` directly, so those
// are taken as the inputs at the instant the states describe. Readings for an inactive fault or an
// open breaker stay 0.
NetworkReadings ReadGridNetwork(const GridNetwork &network, const std::array<double, 3> &bridge,
                                const std::array<double, 3> &source) {
  const DiscretisedCondition &d = network.cache[network.current];
  const std::vector<double> &x = network.state.states;
  const NetworkNodes &n = d.network.nodes;
  NetworkReadings r;
  for (std::size_t k = 0; k < 3; ++k) {
    r.filterCurrent[k] = x[d.network.index.filterInductor[k]];
    r.gridCurrent[k] = x[d.network.index.gridInductor[k]];
    r.filterVoltage[k] = Output(d.equations, NodeRow(n.filter[k]), x, bridge, source);
    r.terminalVoltage[k] = Output(d.equations, NodeRow(n.terminals[k]), x, bridge, source);
    r.connectionVoltage[k] = Output(d.equations, NodeRow(n.connection[k]), x, bridge, source);
    r.alongVoltage[k] = Output(d.equations, NodeRow(n.along[k]), x, bridge, source);
    const NetworkFault &fault = d.condition.fault;
    if (fault.active && (fault.type == FaultType::THREE_PHASE || fault.phases[k])) {
      const double star = Output(d.equations, NodeRow(n.faultStar), x, bridge, source);
      const double node =
          Output(d.equations, NodeRow(FaultNodes(n, fault.location)[k]), x, bridge, source);
      // The voltage across this phase's fault resistor over its resistance.
      r.faultCurrent[k] = (node - star) / fault.resistance;
    }
    if (d.network.breakerShort >= 0) {
      // Breaker short k is the k-th after breakerShort, and ShortRow gives its current's output
      // row.
      const std::size_t row =
          ShortRow(d.network.circuit, static_cast<std::size_t>(d.network.breakerShort) + k);
      r.breakerCurrent[k] = Output(d.equations, row, x, bridge, source);
    }
  }
  return r;
}

}  // namespace tarvelo::sim

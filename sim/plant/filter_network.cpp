#include "filter_network.h"

namespace tarvelo::sim {
namespace {

enum { kGrid = 0, kInductor = 1, kCapacitor = 2, kSource = 3, kSlope = 4, kConverter = 5 };

// Filter node voltage = a . [grid current, inductor current, capacitor voltage].
Vector<3> NodeVoltageCoefficients(const NetworkElements &e, const NetworkTopology &t) {
  const double rd = e.damping_resistance;
  if (!t.breaker_closed) {
    // Capacitor current is the inductor current alone.
    return {0.0, t.inductor_open ? 0.0 : rd, 1.0};
  }
  // v = vc + Rd (iL - ig - G v), solved for v.
  const double d = 1.0 + rd * t.fault_conductance;
  return {-rd / d, t.inductor_open ? 0.0 : rd / d, 1.0 / d};
}

}  // namespace

AugmentedMatrix BuildAugmentedMatrix(const NetworkElements &e, const NetworkTopology &t) {
  AugmentedMatrix m{};
  const Vector<3> node = NodeVoltageCoefficients(e, t);

  if (t.breaker_closed) {
    // Lg dig/dt = v_node - Rg ig - e_source
    for (int j = 0; j < 3; ++j) m[kGrid][j] = node[j] / e.grid_inductance;
    m[kGrid][kGrid] -= e.grid_resistance / e.grid_inductance;
    m[kGrid][kSource] = -1.0 / e.grid_inductance;
  } else if (t.fault_conductance > 0.0) {
    // The grid feeds the fault branch alone.
    m[kGrid][kGrid] = -(e.grid_resistance + 1.0 / t.fault_conductance) / e.grid_inductance;
    m[kGrid][kSource] = -1.0 / e.grid_inductance;
  }

  if (!t.inductor_open) {
    // Lf diL/dt = v_converter - Rf iL - v_node
    for (int j = 0; j < 3; ++j) m[kInductor][j] = -node[j] / e.filter_inductance;
    m[kInductor][kInductor] -= e.filter_resistance / e.filter_inductance;
    m[kInductor][kConverter] = 1.0 / e.filter_inductance;
  }

  // C dvc/dt = iL - ig - G v_node (open breaker: iL alone)
  Vector<3> capacitor_current{0.0, t.inductor_open ? 0.0 : 1.0, 0.0};
  if (t.breaker_closed) {
    capacitor_current[kGrid] = -1.0;
    for (int j = 0; j < 3; ++j) capacitor_current[j] -= t.fault_conductance * node[j];
  }
  for (int j = 0; j < 3; ++j) m[kCapacitor][j] = capacitor_current[j] / e.capacitance;

  m[kSource][kSlope] = 1.0;
  return m;
}

const AugmentedMatrix &TransitionFor(DiscretisationCache *cache, const NetworkElements &elements,
                                     const NetworkTopology &topology) {
  for (const auto &entry : cache->entries) {
    if (entry.first == topology) return entry.second;
  }
  AugmentedMatrix m = BuildAugmentedMatrix(elements, topology);
  for (auto &row : m)
    for (double &v : row) v *= cache->substep;
  cache->entries.emplace_back(topology, Exponential(m));
  return cache->entries.back().second;
}

AxisState AdvanceAxis(const AugmentedMatrix &transition, const AxisState &state,
                      double source_start, double source_end, double converter_voltage,
                      double substep) {
  const Vector<6> z{state.grid_current, state.inductor_current, state.capacitor_voltage,
                    source_start, (source_end - source_start) / substep, converter_voltage};
  const Vector<6> next = Multiply(transition, z);
  return {next[kGrid], next[kInductor], next[kCapacitor]};
}

double FilterNodeVoltage(const NetworkElements &elements, const NetworkTopology &topology,
                         const AxisState &s) {
  const Vector<3> node = NodeVoltageCoefficients(elements, topology);
  return node[0] * s.grid_current + node[1] * s.inductor_current + node[2] * s.capacitor_voltage;
}

double ConnectionPointVoltage(const NetworkElements &elements, const NetworkTopology &topology,
                              const AxisState &s, double source_voltage) {
  if (topology.breaker_closed) return FilterNodeVoltage(elements, topology, s);
  if (topology.fault_conductance > 0.0) return -s.grid_current / topology.fault_conductance;
  return source_voltage;
}

}  // namespace tarvelo::sim

#include "plant.h"

#include <cmath>
#include <utility>

#include "converter_bridge.h"

namespace tarvelo::sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;

double PhasePeak(const PlantParameters &p) { return p.grid_voltage * std::sqrt(2.0 / 3.0); }

// Source voltages at `time`, with the grid condition of the running step.
Phases SourceVoltage(const Plant &plant, const GridCondition &grid, double angle) {
  const double peak = PhasePeak(plant.parameters);
  const std::complex<double> rotation = std::polar(1.0, angle);
  Phases v{};
  for (int k = 0; k < 3; ++k) v[k] = peak * (grid.phasors[k] * rotation).real();
  return v;
}

NetworkTopology TopologyOf(const Plant &plant, const GridCondition &grid, bool inductor_open) {
  return {plant.state.breaker_closed, inductor_open, grid.fault_conductance};
}

AlphaBeta NodeVoltage(const Plant &plant, const NetworkTopology &t) {
  return {FilterNodeVoltage(plant.elements, t, plant.state.alpha),
          FilterNodeVoltage(plant.elements, t, plant.state.beta)};
}

AlphaBeta Inductor(const PlantState &s) { return {s.alpha.inductor_current, s.beta.inductor_current}; }
AlphaBeta GridCurrent(const PlantState &s) { return {s.alpha.grid_current, s.beta.grid_current}; }

// Power dissipated in the resistances, W.
double LossPower(const Plant &plant, const NetworkTopology &t) {
  const auto &e = plant.elements;
  const PlantState &s = plant.state;
  const AlphaBeta ig = GridCurrent(s);
  const AlphaBeta il = Inductor(s);
  const AlphaBeta node = NodeVoltage(plant, t);
  AlphaBeta ic = il;
  if (t.breaker_closed) {
    ic = {il.alpha - ig.alpha - t.fault_conductance * node.alpha,
          il.beta - ig.beta - t.fault_conductance * node.beta};
  }
  double loss = e.grid_resistance * Power(ig, ig) + e.damping_resistance * Power(ic, ic);
  if (!t.inductor_open) loss += e.filter_resistance * Power(il, il);
  if (t.fault_conductance > 0.0) {
    const AlphaBeta fault_voltage =
        t.breaker_closed ? node : AlphaBeta{-ig.alpha / t.fault_conductance, -ig.beta / t.fault_conductance};
    loss += t.fault_conductance * Power(fault_voltage, fault_voltage);
  }
  return loss;
}

void Discard(Plant *plant, double before) { plant->energy.discarded += before - StoredEnergy(*plant); }

void AdvanceDcLink(Plant *plant, double converter_power, double dt) {
  const PlantParameters &p = plant->parameters;
  double &vdc = plant->state.dc_voltage;
  if (p.dc_capacitance <= 0.0) {
    plant->energy.dc_source += converter_power * dt;
    return;
  }
  const double load = converter_power / vdc;  // A drawn by the bridge
  // Source current implicit in the new voltage, then limited.
  const double c = p.dc_capacitance;
  const double r = p.dc_source_resistance;
  double next = (vdc + dt / c * (p.dc_voltage / r - load)) / (1.0 + dt / (r * c));
  double source = (p.dc_voltage - next) / r;
  if (source > p.dc_source_current_max || source < p.dc_source_current_min) {
    source = source > p.dc_source_current_max ? p.dc_source_current_max : p.dc_source_current_min;
    next = vdc + dt / c * (source - load);
  }
  plant->energy.dc_source += source * 0.5 * (vdc + next) * dt;
  vdc = next > 1.0 ? next : 1.0;
}

}  // namespace

double StoredEnergy(const Plant &plant) {
  const auto &e = plant.elements;
  const PlantState &s = plant.state;
  auto axis = [&](const AxisState &x) {
    return 0.5 * e.grid_inductance * x.grid_current * x.grid_current +
           0.5 * e.filter_inductance * x.inductor_current * x.inductor_current +
           0.5 * e.capacitance * x.capacitor_voltage * x.capacitor_voltage;
  };
  return 1.5 * (axis(s.alpha) + axis(s.beta));
}

void InitPlant(Plant *plant, const PlantParameters &parameters, std::vector<GridEvent> events) {
  plant->parameters = parameters;
  plant->elements = DeriveNetworkElements(parameters);
  plant->events = std::move(events);
  plant->state = PlantState{};
  plant->state.dc_voltage = parameters.dc_voltage;
  plant->energy = PlantEnergy{};
  plant->cache = DiscretisationCache{};
}

void AdvancePlant(Plant *plant, const PlantCommand &command, double step) {
  PlantState &s = plant->state;
  const GridCondition grid = EvaluateGrid(plant->events, plant->parameters.grid_frequency, s.time);
  const int substeps = static_cast<int>(plant->parameters.substeps);
  const double h = step / substeps;
  if (plant->cache.substep != h) plant->cache = DiscretisationCache{h, {}};

  s.breaker_closed = command.breaker_closed;
  if (!s.breaker_closed && grid.fault_conductance == 0.0 &&
      (s.alpha.grid_current != 0.0 || s.beta.grid_current != 0.0)) {
    // With the breaker open and no fault branch the grid side carries no
    // current: an ideal breaker (or fault clearing) interrupts at once and
    // the grid inductance's energy goes.
    const double before = StoredEnergy(*plant);
    s.alpha.grid_current = s.beta.grid_current = 0.0;
    Discard(plant, before);
  }
  s.bridge_blocked = IsBlocked(command.modulation);

  const double omega = kTwoPi * grid.frequency;
  for (int n = 0; n < substeps; ++n) {
    const double angle_start = s.angle + omega * h * n;
    const AlphaBeta source_start = ToAlphaBeta(SourceVoltage(*plant, grid, angle_start));
    const AlphaBeta source_end = ToAlphaBeta(SourceVoltage(*plant, grid, angle_start + omega * h));

    const NetworkTopology closed_filter = TopologyOf(*plant, grid, false);
    const BridgeVoltage bridge = ComputeBridgeVoltage(
        command.modulation, s.dc_voltage, ToPhases(Inductor(s)), ToPhases(NodeVoltage(*plant, closed_filter)),
        plant->elements.filter_resistance);
    const NetworkTopology topology = TopologyOf(*plant, grid, bridge.all_off);
    if (bridge.all_off && (s.alpha.inductor_current != 0.0 || s.beta.inductor_current != 0.0)) {
      const double before = StoredEnergy(*plant);
      s.alpha.inductor_current = s.beta.inductor_current = 0.0;
      Discard(plant, before);
    }
    const AlphaBeta converter = ToAlphaBeta(bridge.voltage);

    const double loss_start = LossPower(*plant, topology);
    const AlphaBeta il_start = Inductor(s);
    const AlphaBeta ig_start = GridCurrent(s);

    const AugmentedMatrix &transition = TransitionFor(&plant->cache, plant->elements, topology);
    s.alpha = AdvanceAxis(transition, s.alpha, source_start.alpha, source_end.alpha, converter.alpha, h);
    s.beta = AdvanceAxis(transition, s.beta, source_start.beta, source_end.beta, converter.beta, h);

    // Trapezoidal energy bookkeeping over the sub-step.
    const AlphaBeta il_end = Inductor(s);
    const AlphaBeta ig_end = GridCurrent(s);
    const double converter_power =
        0.5 * (Power(converter, il_start) + Power(converter, il_end));
    plant->energy.converter += converter_power * h;
    plant->energy.source -= 0.5 * (Power(source_start, ig_start) + Power(source_end, ig_end)) * h;
    plant->energy.loss += 0.5 * (loss_start + LossPower(*plant, topology)) * h;

    if (s.bridge_blocked && !bridge.all_off) {
      const double before = StoredEnergy(*plant);
      const Phases commutated = CommutateDiodes(bridge.diode, ToPhases(Inductor(s)));
      const AlphaBeta il = ToAlphaBeta(commutated);
      s.alpha.inductor_current = il.alpha;
      s.beta.inductor_current = il.beta;
      Discard(plant, before);
    }
    AdvanceDcLink(plant, converter_power, h);
  }
  s.angle = std::remainder(s.angle + omega * step, kTwoPi);
  s.time += step;

  const PlantSignals now = MeasurePlant(*plant);
  const double tau = plant->parameters.power_filter_time;
  if (tau > 0.0) {
    const double k = 1.0 - std::exp(-step / tau);
    s.active_power_meter += k * (now.active_power - s.active_power_meter);
    s.reactive_power_meter += k * (now.reactive_power - s.reactive_power_meter);
  } else {
    s.active_power_meter = now.active_power;
    s.reactive_power_meter = now.reactive_power;
  }
}

PlantSignals MeasurePlant(const Plant &plant) {
  const PlantState &s = plant.state;
  const GridCondition grid = EvaluateGrid(plant.events, plant.parameters.grid_frequency, s.time);
  const Phases source = SourceVoltage(plant, grid, s.angle);
  const double zero = ZeroSequence(source);
  const NetworkTopology topology = TopologyOf(plant, grid, false);

  const AlphaBeta node = NodeVoltage(plant, topology);
  const AlphaBeta source_ab = ToAlphaBeta(source);
  const AlphaBeta poc{ConnectionPointVoltage(plant.elements, topology, s.alpha, source_ab.alpha),
                      ConnectionPointVoltage(plant.elements, topology, s.beta, source_ab.beta)};
  const AlphaBeta exported = s.breaker_closed ? GridCurrent(s) : AlphaBeta{0.0, 0.0};

  PlantSignals out{};
  out.time = s.time;
  out.source_voltage = source;
  out.grid_voltage = ToPhases(poc, zero);
  out.converter_voltage = ToPhases(node, s.breaker_closed ? zero : 0.0);
  out.converter_current = ToPhases(Inductor(s));
  out.grid_current = ToPhases(exported);
  out.dc_voltage = s.dc_voltage;
  out.active_power = Power(poc, exported);
  out.reactive_power = ReactivePower(poc, exported);
  out.frequency = grid.frequency;
  out.breaker_closed = s.breaker_closed;
  out.bridge_blocked = s.bridge_blocked;
  return out;
}

}  // namespace tarvelo::sim

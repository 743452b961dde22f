#include "plant.h"

#include <cmath>
#include <utility>

#include "converter_bridge.h"

namespace tarvelo::sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;

double PhasePeak(const PlantParameters &p) { return p.grid_voltage * std::sqrt(2.0 / 3.0); }

// Source voltages at `angle`, with the grid condition of the running step.
Phases SourceVoltage(const Plant &plant, const GridCondition &grid, double angle) {
  const double peak = PhasePeak(plant.parameters);
  const std::complex<double> rotation = std::polar(1.0, angle);
  Phases v{};
  for (int k = 0; k < 3; ++k) v[k] = peak * (grid.phasors[k] * rotation).real();
  return v;
}

NetworkTopology TopologyOf(const Plant &plant, bool inductor_open) {
  const PlantState &s = plant.state;
  return MakeTopology(plant.elements, s.breaker_closed, inductor_open,
                      FaultConductance(s.fault_poles, s.fault_resistance));
}

AlphaBeta Inductor(const PlantState &s) { return {s.alpha.inductor_current, s.beta.inductor_current}; }
AlphaBeta GridCurrent(const PlantState &s) { return {s.alpha.grid_current, s.beta.grid_current}; }

bool AnyPole(const std::array<bool, 3> &poles) { return poles[0] || poles[1] || poles[2]; }

// Voltage across the fault branch: the filter node with the breaker closed,
// the grid side of the breaker with it open.
AlphaBeta FaultVoltage(const Plant &plant, const NetworkTopology &t, const AlphaBeta &source) {
  return ConnectionPointVoltage(plant.elements, t, plant.state.alpha, plant.state.beta, source);
}

// Power dissipated in the resistances, W.
double LossPower(const Plant &plant, const NetworkTopology &t, const AlphaBeta &source) {
  const auto &e = plant.elements;
  const PlantState &s = plant.state;
  const AlphaBeta ig = GridCurrent(s);
  const AlphaBeta il = Inductor(s);
  const AlphaBeta ic = CapacitorCurrent(e, t, s.alpha, s.beta);
  double loss = e.grid_resistance * Power(ig, ig) + e.damping_resistance * Power(ic, ic);
  if (!t.inductor_open) loss += e.filter_resistance * Power(il, il);
  if (AnyPole(s.fault_poles)) {
    const AlphaBeta v = FaultVoltage(plant, t, source);
    const AlphaBeta i{t.fault[0][0] * v.alpha + t.fault[0][1] * v.beta, t.fault[1][0] * v.alpha + t.fault[1][1] * v.beta};
    loss += Power(v, i);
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

// A fault event in force sets the poles; once it has ended, the poles still
// closed open one by one at the zero crossings of their currents (a single
// pole left carries no current and opens with the last of the others).
void ClearFaultPoles(PlantState *s, const Phases &before, const Phases &after) {
  for (int k = 0; k < 3; ++k) {
    if (s->fault_poles[k] && (before[k] == 0.0 || (before[k] > 0.0) != (after[k] > 0.0))) {
      s->fault_poles[k] = false;
    }
  }
  int closed = 0;
  for (bool p : s->fault_poles) closed += p;
  if (closed < 2) s->fault_poles = {false, false, false};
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

  const bool fault_in_force = AnyPole(grid.fault_phases);
  if (fault_in_force) {
    s.fault_poles = grid.fault_phases;
    s.fault_resistance = grid.fault_resistance;
  }
  s.breaker_closed = command.breaker_closed;
  if (!s.breaker_closed && !AnyPole(s.fault_poles) &&
      (s.alpha.grid_current != 0.0 || s.beta.grid_current != 0.0)) {
    // With the breaker open and no fault branch the grid side carries no
    // current: an ideal breaker interrupts at once and the grid
    // inductance's energy goes.
    const double before = StoredEnergy(*plant);
    s.alpha.grid_current = s.beta.grid_current = 0.0;
    Discard(plant, before);
  }
  s.bridge_blocked = IsBlocked(command.modulation);

  const double omega = kTwoPi * grid.frequency;
  AlphaBeta source_end = ToAlphaBeta(SourceVoltage(*plant, grid, s.angle));
  NetworkTopology conducting = TopologyOf(*plant, false);
  NetworkTopology open_inductor = TopologyOf(*plant, true);
  for (int n = 0; n < substeps; ++n) {
    const AlphaBeta source_start = source_end;
    source_end = ToAlphaBeta(SourceVoltage(*plant, grid, s.angle + omega * h * (n + 1)));

    const BridgeVoltage bridge = ComputeBridgeVoltage(
        command.modulation, s.dc_voltage, ToPhases(Inductor(s)),
        ToPhases(FilterNodeVoltage(plant->elements, conducting, s.alpha, s.beta)),
        plant->elements.filter_resistance);
    const NetworkTopology &topology = bridge.all_off ? open_inductor : conducting;
    if (bridge.all_off && (s.alpha.inductor_current != 0.0 || s.beta.inductor_current != 0.0)) {
      const double before = StoredEnergy(*plant);
      s.alpha.inductor_current = s.beta.inductor_current = 0.0;
      Discard(plant, before);
    }
    const AlphaBeta converter = ToAlphaBeta(bridge.voltage);

    const double loss_start = LossPower(*plant, topology, source_start);
    const AlphaBeta il_start = Inductor(s);
    const AlphaBeta ig_start = GridCurrent(s);
    const Phases fault_start =
        FaultCurrents(s.fault_poles, s.fault_resistance, FaultVoltage(*plant, topology, source_start));

    const AugmentedMatrix &transition = TransitionFor(&plant->cache, plant->elements, topology);
    AdvanceNetwork(transition, &s.alpha, &s.beta, source_start, source_end, converter, h);

    // Trapezoidal energy bookkeeping over the sub-step.
    const AlphaBeta il_end = Inductor(s);
    const AlphaBeta ig_end = GridCurrent(s);
    const double converter_power = 0.5 * (Power(converter, il_start) + Power(converter, il_end));
    plant->energy.converter += converter_power * h;
    plant->energy.source -= 0.5 * (Power(source_start, ig_start) + Power(source_end, ig_end)) * h;
    plant->energy.loss += 0.5 * (loss_start + LossPower(*plant, topology, source_end)) * h;

    if (s.bridge_blocked && !bridge.all_off) {
      const double before = StoredEnergy(*plant);
      const Phases commutated = CommutateDiodes(bridge.diode, ToPhases(Inductor(s)));
      const AlphaBeta il = ToAlphaBeta(commutated);
      s.alpha.inductor_current = il.alpha;
      s.beta.inductor_current = il.beta;
      Discard(plant, before);
    }
    if (!fault_in_force && AnyPole(s.fault_poles)) {
      const Phases fault_end =
          FaultCurrents(s.fault_poles, s.fault_resistance, FaultVoltage(*plant, topology, source_end));
      ClearFaultPoles(&s, fault_start, fault_end);
      conducting = TopologyOf(*plant, false);
      open_inductor = TopologyOf(*plant, true);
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
  const NetworkTopology topology = TopologyOf(plant, false);

  const AlphaBeta node = FilterNodeVoltage(plant.elements, topology, s.alpha, s.beta);
  const AlphaBeta poc = ConnectionPointVoltage(plant.elements, topology, s.alpha, s.beta, ToAlphaBeta(source));
  const AlphaBeta exported = s.breaker_closed ? GridCurrent(s) : AlphaBeta{0.0, 0.0};

  PlantSignals out{};
  out.time = s.time;
  out.source_voltage = source;
  out.grid_voltage = ToPhases(poc, zero);
  out.converter_voltage = ToPhases(node, s.breaker_closed ? zero : 0.0);
  out.converter_current = ToPhases(Inductor(s));
  out.grid_current = ToPhases(exported);
  out.fault_current = FaultCurrents(s.fault_poles, s.fault_resistance, poc);
  out.dc_voltage = s.dc_voltage;
  out.active_power = Power(poc, exported);
  out.reactive_power = ReactivePower(poc, exported);
  out.frequency = grid.frequency;
  out.breaker_closed = s.breaker_closed;
  out.bridge_blocked = s.bridge_blocked;
  return out;
}

}  // namespace tarvelo::sim

#include "plant.h"

#include <cmath>
#include <utility>

#include "converter_bridge.h"
#include "diode_commutation.h"

namespace tarvelo::sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;

double PhasePeak(const PlantParameters &p) { return p.grid_voltage * std::sqrt(2.0 / 3.0); }

using Complex = std::complex<double>;

// Re(a b) and a b, written out: std::complex's product also checks for
// infinities, which costs more than the product itself.
double RealOfProduct(Complex a, Complex b) { return a.real() * b.real() - a.imag() * b.imag(); }
Complex Product(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// Source voltages at the phasor e^(j angle), with the grid condition of the
// running step.
Phases SourceVoltage(const Plant &plant, const GridCondition &grid, Complex turn) {
  const double peak = PhasePeak(plant.parameters);
  Phases v{};
  for (int k = 0; k < 3; ++k) v[k] = peak * RealOfProduct(grid.phasors[k], turn);
  return v;
}

AlphaBeta SourceAt(const Plant &plant, Complex turn) {
  return {RealOfProduct(plant.source_alpha, turn), RealOfProduct(plant.source_beta, turn)};
}

// Two doubles side by side: each lane rounds as a scalar operation does.
typedef double Pair __attribute__((vector_size(16)));

// ToAlphaBeta of the modulating bridge's phase voltages, with its two
// divisions made as one.
AlphaBeta BridgeAlphaBeta(const std::array<double, 3> &modulation, double half) {
  const double a = modulation[0] * half;
  const double b = modulation[1] * half;
  const double c = modulation[2] * half;
  const Pair ab = Pair{2.0 * a - b - c, b - c} / Pair{3.0, kSqrt3};
  return {ab[0], ab[1]};
}

bool GridHolds(const Plant &plant) {
  return plant.state.time >= plant.grid_time && plant.state.time < plant.grid_until;
}

void UpdateGrid(Plant *plant) {
  if (GridHolds(*plant)) return;
  const double t = plant->state.time;
  plant->grid = EvaluateGrid(plant->events, plant->parameters.grid_frequency, t);
  plant->grid_time = t;
  plant->grid_until = GridConditionHoldsUntil(plant->events, t);
  const double peak = PhasePeak(plant->parameters);
  const auto &p = plant->grid.phasors;
  plant->source_alpha = peak * (2.0 * p[0] - p[1] - p[2]) / 3.0;
  plant->source_beta = peak * (p[1] - p[2]) / kSqrt3;
  plant->source_zero = peak * (p[0] + p[1] + p[2]) / 3.0;
  // A ramp moves on every step: evaluated again on the next.
  if (plant->grid_until == t) plant->grid_until = std::nextafter(t, kForever);
}

// remainder(angle, 2 pi) without the library call in the usual cases: within
// half a turn of zero it is the angle itself, and up to a whole turn the
// subtraction of one turn is exact, as remainder's result is.
double WrapAngle(double angle) {
  constexpr double kPi = kTwoPi / 2.0;
  if (angle >= -kPi && angle <= kPi) return angle;
  if (angle > kPi && angle <= kTwoPi) return angle - kTwoPi;
  if (angle < -kPi && angle >= -kTwoPi) return angle + kTwoPi;
  return std::remainder(angle, kTwoPi);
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

double StoredIfCounted(const Plant &plant) { return plant.energy_bookkeeping ? StoredEnergy(plant) : 0.0; }

void Discard(Plant *plant, double before) {
  if (plant->energy_bookkeeping) plant->energy.discarded += before - StoredEnergy(*plant);
}

void AdvanceDcLink(Plant *plant, double converter_power, double dt) {
  const PlantParameters &p = plant->parameters;
  double &vdc = plant->state.dc_voltage;
  if (p.dc_capacitance <= 0.0) {
    if (plant->energy_bookkeeping) plant->energy.dc_source += converter_power * dt;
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

// Voltage at the point of connection and the current exported there.
struct Connection {
  AlphaBeta voltage;   // V
  AlphaBeta exported;  // A
};

Connection ConnectionOf(const Plant &plant, const NetworkTopology &conducting, const AlphaBeta &source) {
  const PlantState &s = plant.state;
  return {ConnectionPointVoltage(plant.elements, conducting, s.alpha, s.beta, source),
          s.breaker_closed ? GridCurrent(s) : AlphaBeta{0.0, 0.0}};
}

// The conducting topology of the present state: the cached one when the
// plant has stepped in that state, else made here.
template <typename Use>
auto WithConductingTopology(const Plant &plant, Use use) {
  const PlantState &s = plant.state;
  const NetworkTopology *cached =
      CachedConductingTopology(plant.cache, s.breaker_closed, s.fault_poles, s.fault_resistance);
  if (cached != nullptr) return use(*cached);
  return use(TopologyOf(plant, false));
}

void AdvancePhasor(PlantState *s, Complex step_rotation) {
  if (++s->steps_since_phasor_refresh >= kPhasorRefreshSteps) {
    s->angle_phasor = std::polar(1.0, s->angle);
    s->steps_since_phasor_refresh = 0;
  } else {
    s->angle_phasor = Product(s->angle_phasor, step_rotation);
  }
}

// Sub-step by sub-step: what the blocked bridge's diodes, a DC-link
// capacitor, the clearing of fault poles and the energy balance need.
void AdvanceBySubsteps(Plant *plant, const PlantCommand &command, bool fault_in_force) {
  PlantState &s = plant->state;
  SwitchingPlan plan;
  const bool switching = PlanPlantStep(*plant, command, plant->cache.step, &plan);
  const ConverterInput *converter_input = switching ? &ConductingConverterInput(plant) : nullptr;
  std::array<int, 3> legs = plan.initial;
  int next = 0;
  DiscretisationCache &cache = plant->cache;
  const int substeps = cache.substeps;
  const double h = cache.substep;
  const Complex *rotations = cache.rotations.data();
  const Complex start = s.angle_phasor;
  AlphaBeta source_end = SourceAt(*plant, start);
  for (int n = 0; n < substeps; ++n) {
    const AlphaBeta source_start = source_end;
    source_end = SourceAt(*plant, Product(start, rotations[n + 1]));
    const NetworkTopology &conducting = cache.entries[cache.conducting].topology;

    // The node voltages matter to the diodes only.
    const Phases node = s.bridge_blocked
                            ? ToPhases(FilterNodeVoltage(plant->elements, conducting, s.alpha, s.beta))
                            : Phases{};
    BridgeVoltage bridge = ComputeBridgeVoltage(command.modulation, s.dc_voltage, ToPhases(Inductor(s)),
                                                node, plant->elements.filter_resistance);
    if (switching) bridge.voltage = LegVoltages(legs, s.dc_voltage);
    const std::size_t entry = bridge.all_off ? cache.open_inductor : cache.conducting;
    const NetworkTopology &topology = cache.entries[entry].topology;
    if (bridge.all_off && (s.alpha.inductor_current != 0.0 || s.beta.inductor_current != 0.0)) {
      const double before = StoredIfCounted(*plant);
      s.alpha.inductor_current = s.beta.inductor_current = 0.0;
      Discard(plant, before);
    }
    const AlphaBeta converter = ToAlphaBeta(bridge.voltage);

    const bool clearing = !fault_in_force && AnyPole(s.fault_poles);
    const Phases fault_start = clearing ? FaultCurrents(s.fault_poles, s.fault_resistance,
                                                        FaultVoltage(*plant, topology, source_start))
                                        : Phases{};
    const AlphaBeta il_start = Inductor(s);
    const AlphaBeta ig_start = GridCurrent(s);
    const double loss_start = plant->energy_bookkeeping ? LossPower(*plant, topology, source_start) : 0.0;

    const AxisState alpha_start = s.alpha, beta_start = s.beta;
    AdvanceNetwork(cache.entries[entry].transition, &s.alpha, &s.beta, source_start, source_end, converter, h);
    // The switching bridge's diodes stop at the instant their current
    // reaches zero, not at the sub-step's end.
    bool commutated = false;
    if (plant->parameters.bridge == BridgeModel::kSwitching && s.bridge_blocked &&
        (bridge.all_off ? DiodesWouldConduct(plant->elements, conducting, s.alpha, s.beta, s.dc_voltage)
                        : DiodeCurrentCrossed(bridge.diode, ToPhases(Inductor(s))))) {
      s.alpha = alpha_start;
      s.beta = beta_start;
      const BlockedSubstep blocked{&plant->elements,
                                   &conducting,
                                   &cache.entries[cache.open_inductor].topology,
                                   source_start,
                                   {(source_end.alpha - source_start.alpha) / h, (source_end.beta - source_start.beta) / h},
                                   h,
                                   s.dc_voltage};
      FinishBlockedSubstep(blocked, 0.0, &s.alpha, &s.beta);
      commutated = true;
    }

    // Trapezoidal energy bookkeeping over the sub-step.
    double converter_power = 0.5 * (Power(converter, il_start) + Power(converter, Inductor(s)));
    if (switching) {
      // The switched pieces of the sub-step, each with the inductor current
      // taken linear across the sub-step at the piece's middle: the DC
      // current follows the legs, so its ripple reaches a DC capacitor.
      const double from = n * h;
      const double to = n + 1 == substeps ? plant->cache.step : (n + 1) * h;
      double x[6] = {s.alpha.grid_current,      s.beta.grid_current,     s.alpha.inductor_current,
                     s.beta.inductor_current,   s.alpha.capacitor_voltage, s.beta.capacitor_voltage};
      std::array<int, 3> piece_legs = legs;
      int piece_next = next;
      AddSwitchingResponses(*converter_input, plan, from, to, s.dc_voltage, &legs, &next, x);
      s.alpha = {x[0], x[2], x[4]};
      s.beta = {x[1], x[3], x[5]};
      const AlphaBeta il_end = Inductor(s);
      auto power_of_piece = [&](double a, double b) {
        const double f = 0.5 * (a + b - 2.0 * from) / (to - from);
        const AlphaBeta il{il_start.alpha + f * (il_end.alpha - il_start.alpha),
                           il_start.beta + f * (il_end.beta - il_start.beta)};
        return Power(ToAlphaBeta(LegVoltages(piece_legs, s.dc_voltage)), il) * (b - a);
      };
      double energy = 0.0, at = from;
      while (piece_next < next) {
        const SwitchingInstant &k = plan.instants[piece_next++];
        if (k.offset < from) continue;
        energy += power_of_piece(at, k.offset);
        at = k.offset;
        piece_legs[k.phase] = k.state;
      }
      energy += power_of_piece(at, to);
      converter_power = energy / (to - from);
    }
    if (plant->energy_bookkeeping) {
      plant->energy.converter += converter_power * h;
      plant->energy.source -= 0.5 * (Power(source_start, ig_start) + Power(source_end, GridCurrent(s))) * h;
      plant->energy.loss += 0.5 * (loss_start + LossPower(*plant, topology, source_end)) * h;
    }

    if (s.bridge_blocked && !bridge.all_off && !commutated) {
      const double before = StoredIfCounted(*plant);
      const Phases commutated = CommutateDiodes(bridge.diode, ToPhases(Inductor(s)));
      const AlphaBeta il = ToAlphaBeta(commutated);
      s.alpha.inductor_current = il.alpha;
      s.beta.inductor_current = il.beta;
      Discard(plant, before);
    }
    if (clearing) {
      const Phases fault_end =
          FaultCurrents(s.fault_poles, s.fault_resistance, FaultVoltage(*plant, topology, source_end));
      ClearFaultPoles(&s, fault_start, fault_end);
      SelectTopologies(&cache, plant->elements, s.breaker_closed, s.fault_poles, s.fault_resistance);
    }
    AdvanceDcLink(plant, converter_power, h);
  }
}

// Blocked, breaker open, no fault branch, no current, and no diode about
// to conduct: nothing in the circuit can move over the step.
bool AtRest(const Plant &plant, const PlantCommand &command) {
  const PlantState &s = plant.state;
  if (!s.bridge_blocked || s.breaker_closed || AnyPole(s.fault_poles) || plant.parameters.dc_capacitance > 0.0) {
    return false;
  }
  if (s.alpha.grid_current != 0.0 || s.beta.grid_current != 0.0 || s.alpha.inductor_current != 0.0 ||
      s.beta.inductor_current != 0.0) {
    return false;
  }
  const NetworkTopology &conducting = plant.cache.entries[plant.cache.conducting].topology;
  const Phases node = ToPhases(FilterNodeVoltage(plant.elements, conducting, s.alpha, s.beta));
  return ComputeBridgeVoltage(command.modulation, s.dc_voltage, Phases{}, node, plant.elements.filter_resistance)
      .all_off;
}

}  // namespace

bool PlanPlantStep(const Plant &plant, const PlantCommand &command, double step, SwitchingPlan *plan) {
  if (plant.parameters.bridge != BridgeModel::kSwitching || IsBlocked(command.modulation)) return false;
  return PlanSwitching(plant.carrier, plant.state.time, step, command.modulation, plan);
}

const ConverterInput &ConductingConverterInput(Plant *plant) {
  const NetworkTopology &t = plant->cache.entries[plant->cache.conducting].topology;
  if (!plant->converter_input_ready || !(plant->converter_input_topology == t)) {
    plant->converter_input = ConverterInputOf(BuildAugmentedMatrix(plant->elements, t));
    plant->converter_input_topology = t;
    plant->converter_input_ready = true;
  }
  return plant->converter_input;
}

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
  plant->grid_time = plant->grid_until = std::numeric_limits<double>::quiet_NaN();
  plant->carrier.frequency = parameters.carrier_frequency;
  if (parameters.carrier_sync == CarrierSync::kUpdate) {
    plant->carrier.frequency = std::round(parameters.carrier_frequency * 600e-6) / 600e-6;
  }
  // The controller writes new references on every sixth step from step 3;
  // an extra modulation delay moves them by whole steps.
  plant->carrier.valley_time =
      parameters.carrier_sync == CarrierSync::kUpdate ? 150e-6 + parameters.modulation_delay : 0.0;
  plant->carrier.min_max = parameters.min_max_injection;
  plant->converter_input_ready = false;
  UpdateGrid(plant);
}

void PreparePlantStep(Plant *plant, const PlantCommand &command, double step) {
  PlantState &s = plant->state;
  UpdateGrid(plant);
  const GridCondition &grid = plant->grid;
  const int substeps = static_cast<int>(plant->parameters.substeps);
  PrepareDiscretisation(&plant->cache, step, substeps);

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
    const double before = StoredIfCounted(*plant);
    s.alpha.grid_current = s.beta.grid_current = 0.0;
    Discard(plant, before);
  }
  s.bridge_blocked = IsBlocked(command.modulation);

  const double omega = kTwoPi * grid.frequency;
  SetSourceTurn(&plant->cache, omega * plant->cache.substep);
  SelectTopologies(&plant->cache, plant->elements, s.breaker_closed, s.fault_poles, s.fault_resistance);
}

void AdvancePlant(Plant *plant, const PlantCommand &command, double step) {
  PreparePlantStep(plant, command, step);
  PlantState &s = plant->state;
  const int substeps = static_cast<int>(plant->parameters.substeps);
  const bool fault_in_force = AnyPole(plant->grid.fault_phases);
  const double omega = kTwoPi * plant->grid.frequency;
  const bool clearing = !fault_in_force && AnyPole(s.fault_poles);
  const bool stiff_dc = plant->parameters.dc_capacitance <= 0.0;
  SwitchingPlan plan;
  if (!s.bridge_blocked && stiff_dc && !clearing && !plant->energy_bookkeeping &&
      PlanPlantStep(*plant, command, step, &plan)) {
    // The step with the legs of its start, then each switching instant's
    // response to the end of the step.
    const AlphaBeta converter = ToAlphaBeta(LegVoltages(plan.initial, s.dc_voltage));
    AdvanceWholeStep(StepMapFor(&plant->cache, plant->cache.conducting), &s.alpha, &s.beta,
                     Product(plant->source_alpha, s.angle_phasor), Product(plant->source_beta, s.angle_phasor),
                     converter);
    double x[6] = {s.alpha.grid_current,    s.beta.grid_current,     s.alpha.inductor_current,
                   s.beta.inductor_current, s.alpha.capacitor_voltage, s.beta.capacitor_voltage};
    std::array<int, 3> legs = plan.initial;
    int next = 0;
    AddSwitchingResponses(ConductingConverterInput(plant), plan, 0.0, step, s.dc_voltage, &legs, &next, x);
    s.alpha = {x[0], x[2], x[4]};
    s.beta = {x[1], x[3], x[5]};
  } else if (!s.bridge_blocked && stiff_dc && !clearing && !plant->energy_bookkeeping) {
    const AlphaBeta converter = BridgeAlphaBeta(command.modulation, 0.5 * s.dc_voltage);
    AdvanceWholeStep(StepMapFor(&plant->cache, plant->cache.conducting), &s.alpha, &s.beta,
                     Product(plant->source_alpha, s.angle_phasor), Product(plant->source_beta, s.angle_phasor),
                     converter);
  } else if (!AtRest(*plant, command)) {
    AdvanceBySubsteps(plant, command, fault_in_force);
  }
  s.angle = WrapAngle(s.angle + omega * step);
  s.time = TimeAfterSteps(++s.steps, step);
  AdvancePhasor(&s, plant->cache.rotations[static_cast<std::size_t>(substeps)]);
  UpdateGrid(plant);

  const Connection now = WithConductingTopology(*plant, [&](const NetworkTopology &t) {
    return ConnectionOf(*plant, t, SourceAt(*plant, s.angle_phasor));
  });
  const double active = Power(now.voltage, now.exported);
  const double reactive = ReactivePower(now.voltage, now.exported);
  const double tau = plant->parameters.power_filter_time;
  if (tau > 0.0) {
    const double k = 1.0 - std::exp(-step / tau);
    s.active_power_meter += k * (active - s.active_power_meter);
    s.reactive_power_meter += k * (reactive - s.reactive_power_meter);
  } else {
    s.active_power_meter = active;
    s.reactive_power_meter = reactive;
  }
}

PlantSignals MeasurePlant(const Plant &plant) {
  PlantSignals out;
  MeasurePlant(plant, &out);
  return out;
}

void MeasurePlant(const Plant &plant, PlantSignals *signals) {
  PlantSignals &out = *signals;
  const PlantState &s = plant.state;
  GridCondition evaluated;
  const bool holds = GridHolds(plant);
  if (!holds) evaluated = EvaluateGrid(plant.events, plant.parameters.grid_frequency, s.time);
  const GridCondition &grid = holds ? plant.grid : evaluated;
  const Phases source = SourceVoltage(plant, grid, s.angle_phasor);
  const double zero = RealOfProduct(plant.source_zero, s.angle_phasor);

  WithConductingTopology(plant, [&](const NetworkTopology &topology) {
    const AlphaBeta node = FilterNodeVoltage(plant.elements, topology, s.alpha, s.beta);
    // With the breaker closed the point of connection is the filter node.
    const Connection poc = s.breaker_closed ? Connection{node, GridCurrent(s)}
                                            : ConnectionOf(plant, topology, SourceAt(plant, s.angle_phasor));
    out.grid_voltage = ToPhases(poc.voltage, zero);
    out.converter_voltage = ToPhases(node, s.breaker_closed ? zero : 0.0);
    out.grid_impedance_current = ToPhases(GridCurrent(s));
    out.fault_current = AnyPole(s.fault_poles) ? FaultCurrents(s.fault_poles, s.fault_resistance, poc.voltage)
                                               : Phases{0.0, 0.0, 0.0};
    // The breaker carries what the grid impedance and the fault branch take
    // from the point of connection.
    for (int k = 0; k < 3; ++k) {
      out.breaker_current[k] = s.breaker_closed ? out.grid_impedance_current[k] + out.fault_current[k] : 0.0;
    }
    out.active_power = Power(poc.voltage, poc.exported);
    out.reactive_power = ReactivePower(poc.voltage, poc.exported);
    return 0;
  });
  out.time = s.time;
  out.source_voltage = source;
  out.converter_current = ToPhases(Inductor(s));
  out.dc_voltage = s.dc_voltage;
  out.frequency = grid.frequency;
  out.breaker_closed = s.breaker_closed;
  out.bridge_blocked = s.bridge_blocked;
}

}  // namespace tarvelo::sim

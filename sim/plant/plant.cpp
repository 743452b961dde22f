#include "plant.h"

#include <cmath>

#include "connection_dip.h"
#include "converter_bridge.h"
#include "diode_commutation.h"

namespace tarvelo::sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;

double PhasePeak(const PlantParameters &p) { return p.gridVoltage * std::sqrt(2.0 / 3.0); }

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
  return {RealOfProduct(plant.sourceAlpha, turn), RealOfProduct(plant.sourceBeta, turn)};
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
  return plant.state.time >= plant.gridTime && plant.state.time < plant.gridUntil;
}

// The grid impedance the condition asks for. Its currents carry on; the
// energy its inductance gains or loses is booked as discarded, and every
// discretised topology is made again.
void ApplyGridImpedance(Plant *plant) {
  const double scale = plant->grid.gridImpedanceScale;
  if (scale == plant->gridImpedanceScale) return;
  const double before = plant->energyBookkeeping ? StoredEnergy(*plant) : 0.0;
  const NetworkElements base = DeriveNetworkElements(plant->parameters);
  plant->elements.gridResistance = base.gridResistance * scale;
  plant->elements.gridInductance = base.gridInductance * scale;
  plant->gridImpedanceScale = scale;
  plant->cache = DiscretisationCache{};
  plant->converterInputReady = false;
  if (plant->energyBookkeeping) plant->energy.discarded += before - StoredEnergy(*plant);
}

void UpdateGrid(Plant *plant) {
  if (GridHolds(*plant)) return;
  const double t = plant->state.time;
  plant->grid = EvaluateGrid(plant->events, plant->parameters.gridFrequency, t);
  ApplyGridImpedance(plant);
  plant->gridTime = t;
  plant->gridUntil = GridConditionHoldsUntil(plant->events, t);
  const double peak = PhasePeak(plant->parameters);
  const auto &p = plant->grid.phasors;
  plant->sourceAlpha = peak * (2.0 * p[0] - p[1] - p[2]) / 3.0;
  plant->sourceBeta = peak * (p[1] - p[2]) / kSqrt3;
  plant->sourceZero = peak * (p[0] + p[1] + p[2]) / 3.0;
  // A ramp moves on every step: evaluated again on the next.
  if (plant->gridUntil == t) plant->gridUntil = std::nextafter(t, kForever);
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

NetworkTopology TopologyOf(const Plant &plant, bool inductorOpen) {
  const PlantState &s = plant.state;
  return MakeTopology(plant.elements, s.breakerClosed, inductorOpen,
                      FaultConductance(s.faultPoles, s.faultResistance));
}

AlphaBeta Inductor(const PlantState &s) {
  return {s.alpha.inductorCurrent, s.beta.inductorCurrent};
}
AlphaBeta GridCurrent(const PlantState &s) { return {s.alpha.gridCurrent, s.beta.gridCurrent}; }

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
  double loss = e.gridResistance * Power(ig, ig) + e.dampingResistance * Power(ic, ic);
  if (!t.inductorOpen) loss += e.filterResistance * Power(il, il);
  if (AnyPole(s.faultPoles)) {
    const AlphaBeta v = FaultVoltage(plant, t, source);
    const AlphaBeta i{t.fault[0][0] * v.alpha + t.fault[0][1] * v.beta,
                      t.fault[1][0] * v.alpha + t.fault[1][1] * v.beta};
    loss += Power(v, i);
  }
  return loss;
}

double StoredIfCounted(const Plant &plant) {
  return plant.energyBookkeeping ? StoredEnergy(plant) : 0.0;
}

void Discard(Plant *plant, double before) {
  if (plant->energyBookkeeping) plant->energy.discarded += before - StoredEnergy(*plant);
}

void AdvanceDcLink(Plant *plant, double converterPower, double dt) {
  const PlantParameters &p = plant->parameters;
  double &vdc = plant->state.dcVoltage;
  if (p.dcCapacitance <= 0.0) {
    if (plant->energyBookkeeping) plant->energy.dcSource += converterPower * dt;
    return;
  }
  const double load = converterPower / vdc;  // A drawn by the bridge
  // Source current implicit in the new voltage, then limited.
  const double c = p.dcCapacitance;
  const double r = p.dcSourceResistance;
  double next = (vdc + dt / c * (p.dcVoltage / r - load)) / (1.0 + dt / (r * c));
  double source = (p.dcVoltage - next) / r;
  if (source > p.dcSourceCurrentMax || source < p.dcSourceCurrentMin) {
    source = source > p.dcSourceCurrentMax ? p.dcSourceCurrentMax : p.dcSourceCurrentMin;
    next = vdc + dt / c * (source - load);
  }
  plant->energy.dcSource += source * 0.5 * (vdc + next) * dt;
  vdc = next > 1.0 ? next : 1.0;
}

// A fault event in force sets the poles; once it has ended, the poles still
// closed open one by one at the zero crossings of their currents (a single
// pole left carries no current and opens with the last of the others).
void ClearFaultPoles(PlantState *s, const Phases &before, const Phases &after) {
  for (int k = 0; k < 3; ++k) {
    if (s->faultPoles[k] && (before[k] == 0.0 || (before[k] > 0.0) != (after[k] > 0.0))) {
      s->faultPoles[k] = false;
    }
  }
  int closed = 0;
  for (bool p : s->faultPoles) closed += p;
  if (closed < 2) s->faultPoles = {false, false, false};
}

// Voltage at the point of connection and the current the breaker exports
// into it.
struct Connection {
  AlphaBeta voltage;   // V
  AlphaBeta exported;  // A
};

// The breaker feeds the grid impedance and, during a fault, the fault branch
// at the connection: a transducer on the plant's side of the connection
// sees both, never the grid's own contribution to the fault.
AlphaBeta BreakerCurrent(const PlantState &s, const NetworkTopology &t, const AlphaBeta &voltage) {
  const AlphaBeta ig = GridCurrent(s);
  if (!AnyPole(s.faultPoles)) return ig;
  return {ig.alpha + t.fault[0][0] * voltage.alpha + t.fault[0][1] * voltage.beta,
          ig.beta + t.fault[1][0] * voltage.alpha + t.fault[1][1] * voltage.beta};
}

Connection ConnectionOf(const Plant &plant, const NetworkTopology &conducting,
                        const AlphaBeta &source) {
  const PlantState &s = plant.state;
  const AlphaBeta voltage =
      ConnectionPointVoltage(plant.elements, conducting, s.alpha, s.beta, source);
  return {voltage, s.breakerClosed ? BreakerCurrent(s, conducting, voltage) : AlphaBeta{0.0, 0.0}};
}

// The conducting topology of the present state: the cached one when the
// plant has stepped in that state, else made here.
template <typename Use>
auto WithConductingTopology(const Plant &plant, Use use) {
  const PlantState &s = plant.state;
  const NetworkTopology *cached =
      CachedConductingTopology(plant.cache, s.breakerClosed, s.faultPoles, s.faultResistance);
  if (cached != nullptr) return use(*cached);
  return use(TopologyOf(plant, false));
}

void AdvancePhasor(PlantState *s, Complex stepRotation) {
  if (++s->stepsSincePhasorRefresh >= kPhasorRefreshSteps) {
    s->anglePhasor = std::polar(1.0, s->angle);
    s->stepsSincePhasorRefresh = 0;
  } else {
    s->anglePhasor = Product(s->anglePhasor, stepRotation);
  }
}

// Sub-step by sub-step: what the blocked bridge's diodes, a DC-link
// capacitor, the clearing of fault poles and the energy balance need.
void AdvanceBySubsteps(Plant *plant, const PlantCommand &command, bool faultInForce) {
  PlantState &s = plant->state;
  SwitchingPlan plan;
  const bool switching = PlanPlantStep(*plant, command, plant->cache.step, &plan);
  const ConverterInput *converterInput = switching ? &ConductingConverterInput(plant) : nullptr;
  std::array<int, 3> legs = plan.initial;
  int next = 0;
  DiscretisationCache &cache = plant->cache;
  const int substeps = cache.substeps;
  const double h = cache.substep;
  const Complex *rotations = cache.rotations.data();
  const Complex start = s.anglePhasor;
  AlphaBeta sourceEnd = SourceAt(*plant, start);
  for (int n = 0; n < substeps; ++n) {
    const AlphaBeta sourceStart = sourceEnd;
    sourceEnd = SourceAt(*plant, Product(start, rotations[n + 1]));
    const NetworkTopology &conducting = cache.entries[cache.conducting].topology;

    // The node voltages matter to the diodes only.
    const Phases node =
        s.bridgeBlocked ? ToPhases(FilterNodeVoltage(plant->elements, conducting, s.alpha, s.beta))
                        : Phases{};
    BridgeVoltage bridge =
        ComputeBridgeVoltage(command.modulation, s.dcVoltage, ToPhases(Inductor(s)), node,
                             plant->elements.filterResistance);
    if (switching) bridge.voltage = LegVoltages(legs, s.dcVoltage);
    const std::size_t entry = bridge.allOff ? cache.openInductor : cache.conducting;
    const NetworkTopology &topology = cache.entries[entry].topology;
    if (bridge.allOff && (s.alpha.inductorCurrent != 0.0 || s.beta.inductorCurrent != 0.0)) {
      const double before = StoredIfCounted(*plant);
      s.alpha.inductorCurrent = s.beta.inductorCurrent = 0.0;
      Discard(plant, before);
    }
    const AlphaBeta converter = ToAlphaBeta(bridge.voltage);

    const bool clearing = !faultInForce && AnyPole(s.faultPoles);
    const Phases faultStart = clearing ? FaultCurrents(s.faultPoles, s.faultResistance,
                                                       FaultVoltage(*plant, topology, sourceStart))
                                       : Phases{};
    const AlphaBeta ilStart = Inductor(s);
    const AlphaBeta igStart = GridCurrent(s);
    const double lossStart =
        plant->energyBookkeeping ? LossPower(*plant, topology, sourceStart) : 0.0;

    const AxisState alphaStart = s.alpha, betaStart = s.beta;
    AdvanceNetwork(cache.entries[entry].transition, &s.alpha, &s.beta, sourceStart, sourceEnd,
                   converter, h);
    // The switching bridge's diodes stop at the instant their current
    // reaches zero, not at the sub-step's end.
    bool commutated = false;
    if (plant->parameters.bridge == BridgeModel::SWITCHING && s.bridgeBlocked &&
        (bridge.allOff
             ? DiodesWouldConduct(plant->elements, conducting, s.alpha, s.beta, s.dcVoltage)
             : DiodeCurrentCrossed(bridge.diode, ToPhases(Inductor(s))))) {
      s.alpha = alphaStart;
      s.beta = betaStart;
      const BlockedSubstep blocked{
          &plant->elements,
          &conducting,
          &cache.entries[cache.openInductor].topology,
          sourceStart,
          {(sourceEnd.alpha - sourceStart.alpha) / h, (sourceEnd.beta - sourceStart.beta) / h},
          h,
          s.dcVoltage};
      FinishBlockedSubstep(blocked, 0.0, &s.alpha, &s.beta);
      commutated = true;
    }

    // Trapezoidal energy bookkeeping over the sub-step.
    double converterPower = 0.5 * (Power(converter, ilStart) + Power(converter, Inductor(s)));
    if (switching) {
      // The switched pieces of the sub-step, each with the inductor current
      // taken linear across the sub-step at the piece's middle: the DC
      // current follows the legs, so its ripple reaches a DC capacitor.
      const double from = n * h;
      const double to = n + 1 == substeps ? plant->cache.step : (n + 1) * h;
      double x[6] = {s.alpha.gridCurrent,    s.beta.gridCurrent,       s.alpha.inductorCurrent,
                     s.beta.inductorCurrent, s.alpha.capacitorVoltage, s.beta.capacitorVoltage};
      std::array<int, 3> pieceLegs = legs;
      int pieceNext = next;
      AddSwitchingResponses(*converterInput, plan, from, to, s.dcVoltage, &legs, &next, x);
      s.alpha = {x[0], x[2], x[4]};
      s.beta = {x[1], x[3], x[5]};
      const AlphaBeta ilEnd = Inductor(s);
      auto powerOfPiece = [&](double a, double b) {
        const double f = 0.5 * (a + b - 2.0 * from) / (to - from);
        const AlphaBeta il{ilStart.alpha + f * (ilEnd.alpha - ilStart.alpha),
                           ilStart.beta + f * (ilEnd.beta - ilStart.beta)};
        return Power(ToAlphaBeta(LegVoltages(pieceLegs, s.dcVoltage)), il) * (b - a);
      };
      double energy = 0.0, at = from;
      while (pieceNext < next) {
        const SwitchingInstant &k = plan.instants[pieceNext++];
        if (k.offset < from) continue;
        energy += powerOfPiece(at, k.offset);
        at = k.offset;
        pieceLegs[k.phase] = k.state;
      }
      energy += powerOfPiece(at, to);
      converterPower = energy / (to - from);
    }
    if (plant->energyBookkeeping) {
      plant->energy.converter += converterPower * h;
      plant->energy.source -=
          0.5 * (Power(sourceStart, igStart) + Power(sourceEnd, GridCurrent(s))) * h;
      plant->energy.loss += 0.5 * (lossStart + LossPower(*plant, topology, sourceEnd)) * h;
    }

    if (s.bridgeBlocked && !bridge.allOff && !commutated) {
      const double before = StoredIfCounted(*plant);
      const Phases commutated = CommutateDiodes(bridge.diode, ToPhases(Inductor(s)));
      const AlphaBeta il = ToAlphaBeta(commutated);
      s.alpha.inductorCurrent = il.alpha;
      s.beta.inductorCurrent = il.beta;
      Discard(plant, before);
    }
    if (clearing) {
      const Phases faultEnd =
          FaultCurrents(s.faultPoles, s.faultResistance, FaultVoltage(*plant, topology, sourceEnd));
      ClearFaultPoles(&s, faultStart, faultEnd);
      SelectTopologies(&cache, plant->elements, s.breakerClosed, s.faultPoles, s.faultResistance);
    }
    AdvanceDcLink(plant, converterPower, h);
  }
}

// Blocked, breaker open, no fault branch, no current, and no diode about
// to conduct: nothing in the circuit can move over the step.
bool AtRest(const Plant &plant, const PlantCommand &command) {
  const PlantState &s = plant.state;
  if (!s.bridgeBlocked || s.breakerClosed || AnyPole(s.faultPoles) ||
      plant.parameters.dcCapacitance > 0.0) {
    return false;
  }
  if (s.alpha.gridCurrent != 0.0 || s.beta.gridCurrent != 0.0 || s.alpha.inductorCurrent != 0.0 ||
      s.beta.inductorCurrent != 0.0) {
    return false;
  }
  const NetworkTopology &conducting = plant.cache.entries[plant.cache.conducting].topology;
  const Phases node = ToPhases(FilterNodeVoltage(plant.elements, conducting, s.alpha, s.beta));
  return ComputeBridgeVoltage(command.modulation, s.dcVoltage, Phases{}, node,
                              plant.elements.filterResistance)
      .allOff;
}

}  // namespace

bool PlanPlantStep(const Plant &plant, const PlantCommand &command, double step,
                   SwitchingPlan *plan) {
  if (plant.parameters.bridge != BridgeModel::SWITCHING || IsBlocked(command.modulation))
    return false;
  return PlanSwitching(plant.carrier, plant.state.time, step, command.modulation, plan);
}

const ConverterInput &ConductingConverterInput(Plant *plant) {
  const NetworkTopology &t = plant->cache.entries[plant->cache.conducting].topology;
  if (!plant->converterInputReady || !(plant->converterInputTopology == t)) {
    plant->converterInput = ConverterInputOf(BuildAugmentedMatrix(plant->elements, t));
    plant->converterInputTopology = t;
    plant->converterInputReady = true;
  }
  return plant->converterInput;
}

double StoredEnergy(const Plant &plant) {
  const auto &e = plant.elements;
  const PlantState &s = plant.state;
  auto axis = [&](const AxisState &x) {
    return 0.5 * e.gridInductance * x.gridCurrent * x.gridCurrent +
           0.5 * e.filterInductance * x.inductorCurrent * x.inductorCurrent +
           0.5 * e.capacitance * x.capacitorVoltage * x.capacitorVoltage;
  };
  return 1.5 * (axis(s.alpha) + axis(s.beta));
}

void InitPlant(Plant *plant, const PlantParameters &parameters, std::vector<GridEvent> events) {
  plant->parameters = parameters;
  plant->elements = DeriveNetworkElements(parameters);
  // Events stated at the point of connection become the circuit that makes
  // them: from here on the plant sees only events at the source and fault
  // branches.
  plant->events = EventsAtSource(events, parameters);
  plant->state = PlantState{};
  plant->state.dcVoltage = parameters.dcVoltage;
  plant->energy = PlantEnergy{};
  plant->cache = DiscretisationCache{};
  plant->gridTime = plant->gridUntil = std::numeric_limits<double>::quiet_NaN();
  plant->gridImpedanceScale = 1.0;
  plant->carrier.frequency = parameters.carrierFrequency;
  if (parameters.carrierSync == CarrierSync::UPDATE) {
    plant->carrier.frequency = std::round(parameters.carrierFrequency * 600e-6) / 600e-6;
  }
  // The controller writes new references on every sixth step from step 3;
  // an extra modulation delay moves them by whole steps.
  plant->carrier.valleyTime =
      parameters.carrierSync == CarrierSync::UPDATE ? 150e-6 + parameters.modulationDelay : 0.0;
  plant->carrier.minMax = parameters.minMaxInjection;
  plant->converterInputReady = false;
  UpdateGrid(plant);
}

void PreparePlantStep(Plant *plant, const PlantCommand &command, double step) {
  PlantState &s = plant->state;
  UpdateGrid(plant);
  const GridCondition &grid = plant->grid;
  const int substeps = static_cast<int>(plant->parameters.substeps);
  PrepareDiscretisation(&plant->cache, step, substeps);

  const bool faultInForce = AnyPole(grid.faultPhases);
  if (faultInForce) {
    s.faultPoles = grid.faultPhases;
    s.faultResistance = grid.faultResistance;
  }
  s.breakerClosed = command.breakerClosed;
  if (!s.breakerClosed && !AnyPole(s.faultPoles) &&
      (s.alpha.gridCurrent != 0.0 || s.beta.gridCurrent != 0.0)) {
    // With the breaker open and no fault branch the grid side carries no
    // current: an ideal breaker interrupts at once and the grid
    // inductance's energy goes.
    const double before = StoredIfCounted(*plant);
    s.alpha.gridCurrent = s.beta.gridCurrent = 0.0;
    Discard(plant, before);
  }
  s.bridgeBlocked = IsBlocked(command.modulation);

  const double omega = kTwoPi * grid.frequency;
  SetSourceTurn(&plant->cache, omega * plant->cache.substep);
  SelectTopologies(&plant->cache, plant->elements, s.breakerClosed, s.faultPoles,
                   s.faultResistance);
}

void AdvancePlant(Plant *plant, const PlantCommand &command, double step) {
  PreparePlantStep(plant, command, step);
  PlantState &s = plant->state;
  const int substeps = static_cast<int>(plant->parameters.substeps);
  const bool faultInForce = AnyPole(plant->grid.faultPhases);
  const double omega = kTwoPi * plant->grid.frequency;
  const bool clearing = !faultInForce && AnyPole(s.faultPoles);
  const bool stiffDc = plant->parameters.dcCapacitance <= 0.0;
  SwitchingPlan plan;
  if (!s.bridgeBlocked && stiffDc && !clearing && !plant->energyBookkeeping &&
      PlanPlantStep(*plant, command, step, &plan)) {
    // The step with the legs of its start, then each switching instant's
    // response to the end of the step.
    const AlphaBeta converter = ToAlphaBeta(LegVoltages(plan.initial, s.dcVoltage));
    AdvanceWholeStep(StepMapFor(&plant->cache, plant->cache.conducting), &s.alpha, &s.beta,
                     Product(plant->sourceAlpha, s.anglePhasor),
                     Product(plant->sourceBeta, s.anglePhasor), converter);
    double x[6] = {s.alpha.gridCurrent,    s.beta.gridCurrent,       s.alpha.inductorCurrent,
                   s.beta.inductorCurrent, s.alpha.capacitorVoltage, s.beta.capacitorVoltage};
    std::array<int, 3> legs = plan.initial;
    int next = 0;
    AddSwitchingResponses(ConductingConverterInput(plant), plan, 0.0, step, s.dcVoltage, &legs,
                          &next, x);
    s.alpha = {x[0], x[2], x[4]};
    s.beta = {x[1], x[3], x[5]};
  } else if (!s.bridgeBlocked && stiffDc && !clearing && !plant->energyBookkeeping) {
    const AlphaBeta converter = BridgeAlphaBeta(command.modulation, 0.5 * s.dcVoltage);
    AdvanceWholeStep(StepMapFor(&plant->cache, plant->cache.conducting), &s.alpha, &s.beta,
                     Product(plant->sourceAlpha, s.anglePhasor),
                     Product(plant->sourceBeta, s.anglePhasor), converter);
  } else if (!AtRest(*plant, command)) {
    AdvanceBySubsteps(plant, command, faultInForce);
  }
  if (plant->injection != nullptr) AddInjectionResponse(plant, plant->injection, step);
  s.angle = WrapAngle(s.angle + omega * step);
  s.time = TimeAfterSteps(++s.steps, step);
  AdvancePhasor(&s, plant->cache.rotations[static_cast<std::size_t>(substeps)]);
  UpdateGrid(plant);

  const Connection now = WithConductingTopology(*plant, [&](const NetworkTopology &t) {
    return ConnectionOf(*plant, t, SourceAt(*plant, s.anglePhasor));
  });
  const double active = Power(now.voltage, now.exported);
  const double reactive = ReactivePower(now.voltage, now.exported);
  const double tau = plant->parameters.powerFilterTime;
  if (tau > 0.0) {
    const double k = 1.0 - std::exp(-step / tau);
    s.activePowerMeter += k * (active - s.activePowerMeter);
    s.reactivePowerMeter += k * (reactive - s.reactivePowerMeter);
  } else {
    s.activePowerMeter = active;
    s.reactivePowerMeter = reactive;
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
  if (!holds) evaluated = EvaluateGrid(plant.events, plant.parameters.gridFrequency, s.time);
  const GridCondition &grid = holds ? plant.grid : evaluated;
  const Phases source = SourceVoltage(plant, grid, s.anglePhasor);
  const double zero = RealOfProduct(plant.sourceZero, s.anglePhasor);

  WithConductingTopology(plant, [&](const NetworkTopology &topology) {
    const AlphaBeta node = FilterNodeVoltage(plant.elements, topology, s.alpha, s.beta);
    // With the breaker closed the point of connection is the filter node.
    const Connection poc = s.breakerClosed
                               ? Connection{node, BreakerCurrent(s, topology, node)}
                               : ConnectionOf(plant, topology, SourceAt(plant, s.anglePhasor));
    out.gridVoltage = ToPhases(poc.voltage, zero);
    out.converterVoltage = ToPhases(node, s.breakerClosed ? zero : 0.0);
    out.gridImpedanceCurrent = ToPhases(GridCurrent(s));
    out.faultCurrent = AnyPole(s.faultPoles)
                           ? FaultCurrents(s.faultPoles, s.faultResistance, poc.voltage)
                           : Phases{0.0, 0.0, 0.0};
    // The breaker carries what the grid impedance and the fault branch take
    // from the point of connection.
    for (int k = 0; k < 3; ++k) {
      out.breakerCurrent[k] =
          s.breakerClosed ? out.gridImpedanceCurrent[k] + out.faultCurrent[k] : 0.0;
    }
    out.activePower = Power(poc.voltage, poc.exported);
    out.reactivePower = ReactivePower(poc.voltage, poc.exported);
    return 0;
  });
  out.time = s.time;
  out.sourceVoltage = source;
  out.converterCurrent = ToPhases(Inductor(s));
  out.dcVoltage = s.dcVoltage;
  out.frequency = grid.frequency;
  out.breakerClosed = s.breakerClosed;
  out.bridgeBlocked = s.bridgeBlocked;
}

}  // namespace tarvelo::sim

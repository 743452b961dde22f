#include "connection_dip.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "plant.h"

namespace tarvelo::sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Samples per nominal cycle of the no-load run, and its length: the grid
// impedance's DC offset decays with L / R, at most 32 ms for X/R 10 at
// 50 Hz, so after 25 cycles it is below 1e-6 of its start.
constexpr int kSamplesPerCycle = 400;
constexpr int kNoLoadCycles = 25;

int ListedPhases(const GridEvent &event) {
  int count = 0;
  for (bool p : event.phases) count += p;
  return count;
}

bool IsRise(const GridEvent &event) {
  if (event.kind != GridEventKind::VOLTAGE) return false;
  return event.retainedAtConnection >= 0.0 ? event.retainedAtConnection > 1.0
                                           : event.magnitude > 1.0;
}

}  // namespace

double DividerResistance(const NetworkElements &elements, double frequency, double retained) {
  const double r = elements.gridResistance;
  const double x = kTwoPi * frequency * elements.gridInductance;
  const double t = retained;
  return (t * t * r + t * std::sqrt(r * r + (1.0 - t * t) * x * x)) / (1.0 - t * t);
}

double DividerShunt(const NetworkElements &elements, double frequency, double retained) {
  const double x = kTwoPi * frequency * elements.gridInductance;
  return std::hypot(elements.gridResistance, x) * retained / (1.0 - retained);
}

GridEvent EventAtSource(const GridEvent &event, const PlantParameters &parameters) {
  if (event.kind != GridEventKind::VOLTAGE || event.retainedAtConnection < 0.0) return event;
  GridEvent out = event;
  const double t = event.retainedAtConnection;
  if (t >= 1.0) {
    out.magnitude = t;
    out.phaseJump = 0.0;
    return out;
  }
  if (event.phases[0] && event.phases[1] && event.phases[2]) {
    // The divider's Thevenin equivalent: t of the source behind t of the
    // grid impedance.
    out.magnitude = t;
    out.phaseJump = 0.0;
    out.gridImpedanceScale = t;
    return out;
  }
  out.kind = GridEventKind::FAULT;
  out.resistance =
      DividerResistance(DeriveNetworkElements(parameters), parameters.gridFrequency, t);
  return out;
}

std::vector<GridEvent> EventsAtSource(const std::vector<GridEvent> &events,
                                      const PlantParameters &parameters) {
  std::vector<GridEvent> out;
  out.reserve(events.size());
  for (const auto &event : events) out.push_back(EventAtSource(event, parameters));
  return out;
}

bool EvaluateNoLoad(const GridEvent &event, const PlantParameters &parameters, NoLoadVoltage *out) {
  switch (event.kind) {
    case GridEventKind::VOLTAGE:
    case GridEventKind::PHASE_TO_PHASE:
    case GridEventKind::LOSS_OF_VOLTAGE:
    case GridEventKind::FAULT: break;
    default: return false;
  }
  // The event in force from the start and for ever; breaker open, bridge
  // blocked (all references 0).
  GridEvent held = event;
  held.start = 0.0;
  held.duration = kForever;
  Plant plant;
  plant.energyBookkeeping = false;
  InitPlant(&plant, parameters, {held});
  const double frequency = parameters.gridFrequency;
  const double step = 1.0 / (frequency * kSamplesPerCycle);
  const PlantCommand open{};
  std::array<std::complex<double>, 3> phasor{};
  PlantSignals signals{};
  for (int n = 0; n < kNoLoadCycles * kSamplesPerCycle; ++n) {
    AdvancePlant(&plant, open, step);
    if (n < (kNoLoadCycles - 1) * kSamplesPerCycle) continue;
    MeasurePlant(plant, &signals);
    const std::complex<double> turn = std::polar(1.0, -kTwoPi * frequency * signals.time);
    for (int k = 0; k < 3; ++k) phasor[k] += signals.gridVoltage[k] * turn;
  }
  for (auto &p : phasor) p *= 2.0 / kSamplesPerCycle;  // peak values

  const double phasePeak = parameters.gridVoltage * std::sqrt(2.0 / 3.0);
  const double linePeak = parameters.gridVoltage * std::sqrt(2.0);
  std::array<double, 3> phasePu{};
  for (int k = 0; k < 3; ++k) phasePu[k] = std::abs(phasor[k]) / phasePeak;
  // The stated voltage's phasor and its healthy value: the jump is the
  // angle between them.
  auto healthy = [](int k) { return std::polar(1.0, -kTwoPi / 3.0 * k); };
  std::complex<double> stated = phasor[0], reference = healthy(0);
  const int listed = event.kind == GridEventKind::LOSS_OF_VOLTAGE ? 3 : ListedPhases(event);
  if (listed == 2) {
    int first = -1, second = -1;
    for (int k = 0; k < 3; ++k) {
      if (event.phases[k]) (first < 0 ? first : second) = k;
    }
    stated = phasor[first] - phasor[second];
    reference = healthy(first) - healthy(second);
    out->retained = std::abs(stated) / linePeak;
  } else if (listed == 1) {
    const int k = event.phases[0] ? 0 : (event.phases[1] ? 1 : 2);
    stated = phasor[k];
    reference = healthy(k);
    out->retained = phasePu[k];
  } else {
    out->retained = IsRise(event) ? *std::max_element(phasePu.begin(), phasePu.end())
                                  : *std::min_element(phasePu.begin(), phasePu.end());
  }
  out->phaseJump = std::abs(stated) > 0.0 ? std::arg(stated / reference) : 0.0;
  return true;
}

}  // namespace tarvelo::sim

#include "grid_events.h"

#include <cmath>

namespace tarvelo::sim {
namespace {

constexpr double kTwoPiOverThree = 2.0943951023931957;

std::complex<double> HealthyPhasor(int phase) { return std::polar(1.0, -kTwoPiOverThree * phase); }

// An instant this close before an event's start or end counts as at it: an
// end written as start + duration may round to a hair after the step
// instant it names, and the event must not then act one step longer.
constexpr double kTimeResolution = 1e-9;  // s

double StartBoundary(const GridEvent &event) { return event.start - kTimeResolution; }
double EndBoundary(const GridEvent &event) { return EventEnd(event) - kTimeResolution; }

bool Active(const GridEvent &event, double time) {
  return time >= StartBoundary(event) && time < EndBoundary(event);
}

double RampValue(const GridEvent &event, double time) {
  if (event.duration <= 0.0) return event.to;
  const double progress = (time - event.start) / event.duration;
  if (progress >= 1.0) return event.to;
  if (progress <= 0.0) return event.from;  // within kTimeResolution before the start
  return event.from + (event.to - event.from) * progress;
}

// Phases j and l short together, k stays healthy: positive sequence
// (1 + m)/2 and negative sequence (1 - m)/2 relative to phase k, which keeps
// phase k whole and leaves the j-l line voltage at m of its healthy value.
void ApplyPhaseToPhase(const GridEvent &event, GridCondition *grid) {
  int healthy = 0;
  int faulted = 0;
  for (int k = 0; k < 3; ++k) {
    if (event.phases[k]) {
      ++faulted;
    } else {
      healthy = k;
    }
  }
  if (faulted != 2) return;  // the scenario reader insists on two phases
  const std::complex<double> a = std::polar(1.0, kTwoPiOverThree);
  const std::complex<double> positive = 0.5 * (1.0 + event.magnitude);
  const std::complex<double> negative = 0.5 * (1.0 - event.magnitude);
  const std::complex<double> reference = HealthyPhasor(healthy);
  grid->phasors[healthy] = reference * (positive + negative);
  grid->phasors[(healthy + 1) % 3] = reference * (a * a * positive + a * negative);
  grid->phasors[(healthy + 2) % 3] = reference * (a * positive + a * a * negative);
}

}  // namespace

double EventEnd(const GridEvent &event) {
  if (event.kind == GridEventKind::VOLTAGE_RAMP || event.kind == GridEventKind::FREQUENCY_RAMP) {
    return event.start + event.duration + event.hold;
  }
  return event.start + event.duration;
}

double GridConditionHoldsUntil(const std::vector<GridEvent> &events, double time) {
  double until = kForever;
  auto consider = [&](double boundary) {
    if (boundary > time && boundary < until) until = boundary;
  };
  for (const auto &event : events) {
    const bool ramp =
        event.kind == GridEventKind::VOLTAGE_RAMP || event.kind == GridEventKind::FREQUENCY_RAMP;
    // Once a ramp's value has reached its end it stays there: the progress
    // only grows with time.
    if (ramp && Active(event, time) && RampValue(event, time) != event.to) return time;
    consider(StartBoundary(event));
    consider(EndBoundary(event));
  }
  return until;
}

GridCondition EvaluateGrid(const std::vector<GridEvent> &events, double nominalFrequency,
                           double time) {
  GridCondition grid{};
  for (int k = 0; k < 3; ++k) grid.phasors[k] = HealthyPhasor(k);
  grid.frequency = nominalFrequency;
  grid.faultPhases = {false, false, false};
  grid.faultResistance = 0.0;
  grid.gridImpedanceScale = 1.0;
  for (const auto &event : events) {
    if (!Active(event, time)) continue;
    switch (event.kind) {
      case GridEventKind::VOLTAGE:
        for (int k = 0; k < 3; ++k) {
          if (event.phases[k]) {
            grid.phasors[k] = HealthyPhasor(k) * std::polar(event.magnitude, event.phaseJump);
          }
        }
        grid.gridImpedanceScale = event.gridImpedanceScale;
        break;
      case GridEventKind::VOLTAGE_RAMP: {
        const double magnitude = RampValue(event, time);
        for (int k = 0; k < 3; ++k) grid.phasors[k] = HealthyPhasor(k) * magnitude;
        break;
      }
      case GridEventKind::PHASE_TO_PHASE: ApplyPhaseToPhase(event, &grid); break;
      case GridEventKind::LOSS_OF_VOLTAGE:
        for (auto &phasor : grid.phasors) phasor = 0.0;
        break;
      case GridEventKind::FREQUENCY_STEP: grid.frequency = event.to; break;
      case GridEventKind::FREQUENCY_RAMP: grid.frequency = RampValue(event, time); break;
      case GridEventKind::FAULT:
        grid.faultPhases = event.phases;
        grid.faultResistance = event.resistance;
        break;
    }
  }
  return grid;
}

}  // namespace tarvelo::sim

// Disturbances of the grid source: voltage sags and swells (balanced or on
// chosen phases, with an optional phase jump), voltage ramps, phase-to-phase
// faults, loss of voltage, frequency steps and ramps, and a three-phase fault
// branch at the point of connection.
#ifndef TARVELO_SIM_PLANT_GRID_EVENTS_H
#define TARVELO_SIM_PLANT_GRID_EVENTS_H

#include <array>
#include <complex>
#include <limits>
#include <vector>

namespace tarvelo::sim {

enum class GridEventKind {
  VOLTAGE,          // phases listed take `magnitude` (pu) and `phase_jump`
  VOLTAGE_RAMP,     // all phases: `from` to `to` (pu) over `duration`, then held
  PHASE_TO_PHASE,   // the two listed phases short together, line voltage retained `magnitude`
  LOSS_OF_VOLTAGE,  // source voltage 0
  FREQUENCY_STEP,   // frequency `to` (Hz)
  FREQUENCY_RAMP,   // frequency `from` to `to` (Hz) over `duration`, then held
  FAULT,            // fault branch at the point of connection: `resistance` (ohm) per listed phase
};

inline constexpr double kForever = std::numeric_limits<double>::infinity();

struct GridEvent {
  GridEventKind kind = GridEventKind::VOLTAGE;
  double start = 0.0;          // s
  double duration = kForever;  // s; ramps: ramp time
  double hold = kForever;      // s, ramps only: how long the end value is held
  double magnitude = 1.0;      // pu of the healthy phase (line for phase-to-phase)
  std::array<bool, 3> phases{true, true, true};
  double phaseJump = 0.0;    // rad, added to the listed phases
  double from = 1.0;         // pu or Hz, ramps
  double to = 1.0;           // pu or Hz, ramps and frequency steps
  double resistance = 1e-3;  // ohm, fault branch per phase
  // VOLTAGE only, instead of `magnitude`: the voltage the point of
  // connection keeps with the converter disconnected, pu of nominal (phase
  // voltage for three phases, line voltage of the pair for two). Below 1 it
  // is made by a fault branch at the connection (connection_dip.h), at 1 or
  // above by the source. Negative: not given.
  double retainedAtConnection = -1.0;
  // Set by EventAtSource, VOLTAGE only: the grid impedance while the event
  // acts, of the plant's (a divider's Thevenin impedance).
  double gridImpedanceScale = 1.0;
};

// The grid source at one instant: per-phase phasors in per unit of the
// healthy phase peak (phase a healthy = 1), frequency, and the fault branch
// that should be in place.
struct GridCondition {
  std::array<std::complex<double>, 3> phasors;
  double frequency;                 // Hz
  std::array<bool, 3> faultPhases;  // all false without a fault
  double faultResistance;           // ohm per phase
  double gridImpedanceScale;        // of the plant's grid impedance
};

// The healthy condition, then every event active at `time` applied in list
// order, so that a later event overrides an earlier one where they overlap.
GridCondition EvaluateGrid(const std::vector<GridEvent> &events, double nominalFrequency,
                           double time);

// The first time after `time` from which EvaluateGrid may give another
// condition: the next start or end of an event, or `time` itself while a ramp
// is still moving.
double GridConditionHoldsUntil(const std::vector<GridEvent> &events, double time);

// Time at which an event stops acting (kForever if it never does).
double EventEnd(const GridEvent &event);

}  // namespace tarvelo::sim

#endif

// A scenario: the plant, the controller's ParameterVector, the host's
// commands over time, the grid events, what to record and what to check.
#ifndef TARVELO_SIM_SCENARIO_SCENARIO_H
#define TARVELO_SIM_SCENARIO_SCENARIO_H

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "plant/grid_events.h"
#include "plant/plant_parameters.h"
#include "plant/step_time.h"
#include "record/host_commands.h"
#include "tarvelo/parameters.h"

namespace tarvelo::sim {

// The host steps the controller every 50 us.
inline constexpr double kControllerStep = 50e-6;  // s

// The instant of controller step n, n x 50 us (see TimeAfterSteps).
inline double StepTime(long n) { return TimeAfterSteps(n, kControllerStep); }

// From `time` on, the given host commands take these values; the others
// keep theirs.
struct CommandPoint {
  double time = 0.0;                    // s
  std::optional<double> run;            // InputVector 17
  std::optional<double> mode;           // InputVector 21: 2 ride-through on, 0 or 1 off
  std::optional<double> activePower;    // InputVector 18, pu of 1725 kW
  std::optional<double> reactivePower;  // InputVector 19, pu of 1725 kvar
};

struct RecordSettings {
  double interval = 200e-6;          // s between CSV rows
  std::vector<std::string> signals;  // column names; empty: every signal
  bool comtrade = false;
  // A second record, <scenario>_fine.csv, of the plant's waveforms every
  // fine_interval from fine_from to fine_to, sampled from the exact
  // solution within the steps (negative: none).
  double fineFrom = -1.0;      // s
  double fineTo = -1.0;        // s
  double fineInterval = 1e-6;  // s
};

inline constexpr double kDefaultReactiveCurrentBand = 0.1;  // pu of rated current

// Pass criteria of `tarvelo check`. A negative tolerance or time leaves the
// criterion out.
struct CheckCriteria {
  bool connectedAtEnd = true;                  // inferred state 8, breaker closed, at the end
  bool noTrip = true;                          // no protection fault, no blocking while connected
  double reactiveCurrentTolerance = -1.0;      // relative, of the law's value, per disturbance
  double reactivePowerTolerance = -1.0;        // relative, of what the current implies
  double recoveryTime = -1.0;                  // s after a disturbance's end
  double recoveryBand = 0.05;                  // relative, of pre-disturbance active power
  double steadyPowerTolerance = -1.0;          // relative, of the active power command
  double steadyReactivePowerTolerance = -1.0;  // relative, of the rated power
  // Measured at the point of connection (plant/poc_meter.h); currents in pu
  // of rated current.
  // pu: |measured change - law's change| per disturbance; with
  // reactive_current_tolerance set and this not, kDefaultReactiveCurrentBand.
  double reactiveCurrentBand = -1.0;
  double reactiveCurrentRiseTime = -1.0;  // s from the event's start to 90 % of the step
  double reactiveCurrentSettlingTime =
      -1.0;                                  // s from the event's start until within the band below
  double reactiveCurrentSettlingBand = 0.1;  // pu, around the settled value
  double activePowerRecovery90 = -1.0;       // s after a disturbance until 90 % of the power before
  double peakCurrentLimit = -1.0;            // A, phase peak, converter current over the whole run
  bool noPoleSlip = true;  // the controller's frame never half a turn off its start
  // A trip that must come: the fault word it must show (its bits, exactly)
  // and the interval of time it must come in.
  int tripFaultWord = 0;
  double tripAfter = -1.0;   // s
  double tripBefore = -1.0;  // s
  // Ride-through of a voltage-time envelope point outside the curve: no
  // trip and no blocking for this long after the first event's start; a
  // trip is allowed after it.
  double stayConnectedFor = -1.0;  // s
  std::string expectedFailure;     // non-empty: why the controller cannot pass

  // Active power imported in an event and the 0.5 s after it, up to a
  // trip: at most this, pu of rated power.
  double activePowerImportLimit = -1.0;
  // Behaviour no event explains fails the check unless planned here, with
  // the reason: ride-through entered and trips outside the events, and
  // oscillations damped less than oscillation_damping_ratio.
  std::string plannedRideThrough;
  std::string plannedTrip;
  std::string plannedOscillation;
  double oscillationDampingRatio = 0.05;
  // Off where only stated criteria are wanted (a grid code's own, judged
  // apart from the scenario's): no search for unplanned behaviour.
  bool judgeUnplannedBehaviour = true;
};

struct Scenario {
  std::string name;
  std::string description;
  std::string origin;     // file path, or "built-in"
  double duration = 0.0;  // s
  PlantParameters plant;
  // The ParameterVector; elements the scenario does not set keep the
  // defaults of the parameter table (include/tarvelo/parameters.h).
  std::array<double, 20> controllerParameters = kDefaultParameterVector;
  std::vector<CommandPoint> commands;  // in time order
  std::vector<GridEvent> events;
  RecordSettings record;
  CheckCriteria check;
  // Steady-state window for the power tracking figures; both negative:
  // the half second before the first event, or before the end.
  double steadyFrom = -1.0;  // s
  double steadyTo = -1.0;    // s
  // What reads but looks unintended ("file:line:column: warning: ..."),
  // for the program to print before it runs.
  std::vector<std::string> warnings;
};

HostCommands CommandsAt(const Scenario &scenario, double time);

}  // namespace tarvelo::sim

#endif

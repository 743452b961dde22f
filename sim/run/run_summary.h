// Measured facts of one run: sequence times, power tracking, behaviour in
// each grid disturbance, trips, peaks. Computed from the steps after the run.
//
// Two current bases appear and are never mixed: the controller's references
// and feedbacks are power-invariant dq amperes on a 2500 A base ("A dq"); the
// plant's currents are phase-peak amperes ("A peak"), whose rated value is
// 2041 A. Both bases are 1 pu of rated current, so the meter's per-unit
// currents compare with dq amperes / 2500.
#ifndef TARVELO_SIM_RUN_RUN_SUMMARY_H
#define TARVELO_SIM_RUN_RUN_SUMMARY_H

#include <string>
#include <vector>

#include "record/step_record.h"
#include "scenario/scenario.h"

namespace tarvelo::sim {

inline constexpr double kNotSeen = -1.0;  // an instant that never came

// Below this positive-sequence voltage at the connection the voltage has no
// angle to refer a reactive current to, pu. An angle error d moves a current
// I by I sin d between active and reactive: a voltage transducer in error by
// 0.5 % of its rated voltage leaves the angle of 0.1 pu uncertain by 2.9 deg,
// which moves the law's 1.15 pu by 0.06 pu, inside the usual 0.1 pu band (at
// 0.05 pu it would be 0.115 pu, beyond it). The meter reads no frequency
// below it either. A bolted fault at the connection leaves about 0.02 pu.
inline constexpr double kAngleVoltagePu = 0.1;

// How long after an event ends what the controller does is still its doing:
// ride-through entered and trips in this time are the event's, and the
// active power is watched this long after it, s.
inline constexpr double kEventAftermath = 0.5;

// An interval of time, s; `to` is the first sample past it (or the run's end).
struct TimeSpan {
  double from = 0.0;
  double to = 0.0;
};

struct DisturbanceFigures {
  std::string label;
  double start = 0.0;         // s
  double end = 0.0;           // s
  double minVoltagePu = 0.0;  // OutputVector 8 over the disturbance
  double maxVoltagePu = 0.0;
  bool rideThroughSeen = false;            // OutputVector 6 raised during it
  std::vector<TimeSpan> rideThroughSpans;  // ride-through overlapping the event, clipped to the run
  bool expectsRideThrough = false;         // deep or high enough that ride-through must act
  bool frequencyEvent = false;             // a frequency step or ramp
  bool settledWindow = false;              // long enough for the figures below
  double rideThroughShare = 0.0;  // of the settled window in ride-through, connected, modulating
  // The figures below are over the ride-through steps of the settled window;
  // the pre-fault reference is taken before the chain of touching events
  // this one belongs to.
  double reactiveRef = 0.0;              // A, mean OutputVector 9, settled window
  double reactiveLaw = 0.0;              // A, mean of the law at the measured voltage
  double reactiveRefError = 0.0;         // relative to the law
  double reactivePower = 0.0;            // kvar, mean at the point of connection
  double reactivePowerImplied = 0.0;     // kvar, from the reference current, capacitor included
  double reactivePowerError = 0.0;       // relative
  bool reactivePowerComparable = false;  // mean voltage_pu at least 0.1
  double preActivePower = 0.0;           // kW, mean over 100 ms before the chain's start
  bool endsChain = false;                // last of its chain: recovery measured from its end
  double recoveryTime = kNotSeen;        // s after the end until P stays within the band
  double peakConverterCurrent = 0.0;     // A peak

  // Measured at the point of connection (plant/poc_meter.h), on every step
  // of the event before a protection trip, whatever the controller's flags.
  double minVoltagePosPu = 0.0;  // positive-sequence voltage
  double maxVoltagePosPu = 0.0;
  double minFrequency = 0.0;  // Hz
  double maxFrequency = 0.0;
  // A trip inside the event splits it: the figures above are before the
  // trip, these after it (the bridge blocked by protection, not the event).
  double tripTime = kNotSeen;          // s
  bool trippedBefore = false;          // the protection had tripped before the event began
  double afterTripMinVoltagePu = 0.0;  // OutputVector 8
  double afterTripMaxVoltagePu = 0.0;
  // Reactive current at the point of connection against the law, over the
  // settled window (all steps): the positive-sequence current in quadrature
  // with the measured positive-sequence voltage. The grid codes' additional
  // reactive current: change from before the chain, pu of rated current,
  // delivered positive. Where the voltage falls below kAngleVoltagePu in the
  // window it has no angle: the current is then not assessable (never judged
  // on its magnitude, which counts active current as reactive).
  bool reactiveCurrentMeasured = false;
  bool reactiveAssessable = false;
  double reactiveWindowMinVoltagePu = 0.0;  // lowest positive-sequence voltage of the window
  double reactiveCurrentPrePu = 0.0;        // mean over 100 ms before the chain
  double reactiveCurrentPu = 0.0;           // mean over the settled window
  double reactiveStepPu = 0.0;              // measured change
  double reactiveLawStepPu = 0.0;           // the law's change
  // The measured step is smaller than the settling band: no rise or
  // settling to time.
  bool reactiveStepWithinBand = false;
  double reactiveRiseTime = kNotSeen;  // s from the start to 90 % of the measured step
  // s from the start until risen and within the band to the window's end
  // (never before the rise: a band wider than a tenth of the step is entered
  // before 90 % of it).
  double reactiveSettlingTime = kNotSeen;
  double activePowerRecovery90 = kNotSeen;  // s after the chain's end until P reaches 90 % of that
  // The voltage the event is stated in (plant/connection_dip.h: the phase
  // voltage for three phases, the pair's line voltage for two), pu: what the
  // scenario asks and where (a negative target: none, as for a fault given
  // by its resistance), and what the connection keeps with the converter
  // disconnected, from a run of the plant without it.
  double targetPu = -1.0;
  bool targetAtConnection = false;  // else at the grid source
  bool noLoadKnown = false;
  double noLoadPu = 0.0;
  double noLoadPhaseJump = 0.0;  // rad
  // Active power at the connection from the event's start to kEventAftermath
  // after its end (or a trip): the least, kW (negative: imported), and when.
  double minActivePower = 0.0;
  double minActivePowerTime = kNotSeen;  // s
};

// A poorly or well damped oscillation of a quantity at the connection,
// found outside the events (oscillation.h).
struct OscillationFigures {
  std::string quantity;        // "positive-sequence voltage" or "active power"
  double from = 0.0;           // s, first peak above the floor
  double to = 0.0;             // s, last one
  int halfCycles = 0;          // consecutive half-cycles above the floor
  double amplitude = 0.0;      // pu (of nominal voltage or rated power), largest peak
  double lastAmplitude = 0.0;  // pu, the last peak
  double frequency = 0.0;      // Hz
  double dampingRatio = 0.0;   // of the fitted envelope; negative: growing
};

struct RunSummary {
  std::string scenario;
  double duration = 0.0;              // s
  double runCommandTime = kNotSeen;   // s
  double modulationStart = kNotSeen;  // s, voltage control starts (state 6)
  double connectTime =
      kNotSeen;  // s, connect command raised (synchronism confirmed 3 slow ticks before)
  double runningTime = kNotSeen;    // s, inferred state 8
  double syncDuration = kNotSeen;   // s, from modulation start to the connect command
  double connectionMismatch = 0.0;  // RMS |v_converter - v_grid| over 100 ms before connection, pu
  bool oscillatingAtConnection = false;
  double connectionPeakCurrent = 0.0;  // A peak, breaker current in the 100 ms after closing

  bool steadyWindowValid = false;
  double steadyFrom = 0.0, steadyTo = 0.0;  // s
  double activePowerCommand = 0.0;          // kW
  double activePower = 0.0;                 // kW, mean
  double activePowerError = 0.0;            // relative to the command (to rated power at 0)
  double reactivePowerCommand = 0.0;        // kvar
  double reactivePower = 0.0;               // kvar, mean
  double reactivePowerError = 0.0;          // relative
  bool reactivePowerComparable = false;     // mean voltage_pu at least 0.1 to rated power

  std::vector<DisturbanceFigures> disturbances;
  double recoveryBand = 0.05;  // relative, used for recovery_time

  double firstFaultTime = kNotSeen;              // s, any_fault raised
  int faultWord = 0;                             // OutputVector 7 at that moment
  double voltagePuAtFault = 0.0;                 // OutputVector 8 at that moment
  double firstBlockedWhileConnected = kNotSeen;  // s
  double blockedWhileConnected = 0.0;  // s, bridge blocked with the connect command raised
  double peakConverterCurrent = 0.0;   // A peak, filter inductor
  double peakGridCurrent = 0.0;        // A peak, grid impedance
  double peakBreakerCurrent = 0.0;     // A peak
  double ratedCurrentPeak = 2041.2;    // A peak, 1 pu
  double ratedPowerKw = 1725.0;        // kW, 1 pu
  // The controller's current frame against the grid source (frame_observer.h):
  // its largest departure from the first reading, rad. Half a turn is a
  // pole slip.
  long frameReadings = 0;
  double frameMaxDeviation = 0.0;        // rad
  double frameDeviationTime = kNotSeen;  // s, where it was largest
  double peakModulation = 0.0;           // largest |reference|
  double clippingFraction = 0.0;         // of running steps with a reference at +-1
  int finalState = 0;
  bool finalBreakerClosed = false;

  // Behaviour no grid event explains. Ride-through spans of the whole run,
  // and those that began outside every event and its aftermath.
  std::vector<TimeSpan> rideThroughSpans;
  std::vector<TimeSpan> unplannedRideThrough;
  // A trip (or the bridge blocked while connected) outside every event and
  // its aftermath: when, else kNotSeen.
  double unplannedTripTime = kNotSeen;  // s
  // Oscillations of the connection's voltage and active power outside the
  // events (oscillation.h for the rule), and the stretches searched: each
  // can show an oscillation of three periods in it, so of 3 / its length and
  // above, 1 Hz at the least.
  std::vector<TimeSpan> quietStretches;
  std::vector<OscillationFigures> oscillations;
};

// Collects the few values per step the summary needs.
struct SummaryCollector {
  struct Sample {
    double time, activePower, reactivePower, voltageLl, mismatch, voltagePu, reactiveRef;
    double peakConverterCurrent, peakGridCurrent, peakModulation;
    // The meter at the point of connection, and the breaker current, in
    // single precision: the samples of a run are read more than once and
    // their size is most of the summary's time.
    float voltagePosPu, currentPosPu, reactiveCurrentPu, frequency;
    float peakBreakerCurrent;  // A
    float frameOffset;         // rad, valid where frame_observed
    bool frameObserved;
    signed char state, connect, blocked, rideThrough, fault, breaker;
    bool run;
    int faultWord;
  };
  std::vector<Sample> samples;
  double omegaC = 0.0;  // S, filter capacitor admittance at the nominal frequency
  double ratedPower = 1.725e6;
  double nominalPhasePeak = 563.4;
  double ratedCurrentPeak = 2041.2;  // A
};

void StartSummary(SummaryCollector *collector, const Scenario &scenario);
void CollectStep(SummaryCollector *collector, const StepRecord &record);
RunSummary Summarise(const SummaryCollector &collector, const Scenario &scenario);

std::string FormatSummary(const RunSummary &summary);

}  // namespace tarvelo::sim

#endif

/*
 * Turns the per-step record of a simulated run into a text report on the start-up sequence,
 * steady-state accuracy, each grid disturbance, and protection and limits. StartSummary must run
 * first: it clears the samples and fixes the bases (omega C, rated power, phase peak, rated
 * current peak) that the later steps use. CollectStep then appends one compact Sample per
 * controller step, in time order, which every window lookup relies on. Summarise walks the samples
 * for sequence instants and peaks, groups events into chains and hands each event to Disturbance.
 * FormatSummary only prints the resulting RunSummary.
 */
#include "run/run_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "plant/connection_dip.h"
#include "run/event_label.h"
#include "run/reactive_law.h"
#include "run/unplanned_behaviour.h"
#include "tarvelo/fault_bits.h"

namespace tarvelo::sim {
namespace {

using Sample = SummaryCollector::Sample;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kStep = 50e-6;             // s, one controller step per sample
constexpr double kSettleAfterStart = 0.06;  // s: the law's boost has decayed (121 fast calls)
constexpr double kSettleBeforeEnd = 0.005;  // s
constexpr double kPreWindow = 0.1;          // s before a disturbance
constexpr double kRecoveryHold = 0.1;       // s that P must stay in its band
constexpr double kOscillationLimit = 0.05;  // pu of the phase peak
constexpr double kComparableVoltage =
    0.1;  // pu: lowest mean voltage at which reactive power is compared
constexpr double kCurrentBase =
    2500.0;  // A dq: the controller's current base, 1 pu of rated current
constexpr double kStepForTiming = 0.1;  // pu: smallest reactive current step whose rise is timed

double PeakOf(const Phases &x) {
  return std::max({std::fabs(x[0]), std::fabs(x[1]), std::fabs(x[2])});
}

// Index of the first sample at or after `time`.
std::size_t IndexAt(const std::vector<Sample> &s, double time) {
  // Binary search, so samples must be sorted by time; a time past the last sample gives s.size(),
  // and loops starting there run zero times. With samples at 0, 50 and 100 us, a time of 60 us
  // gives index 2.
  return static_cast<std::size_t>(
      std::lower_bound(s.begin(), s.end(), time,
                       [](const Sample &a, double t) { return a.time < t; }) -
      s.begin());
}

// Mean over the half-open window [from, to); an empty window, such as the 0.1 s before a chain
// that starts at 0, gives 0 rather than dividing by zero.
template <typename Field>
double Mean(const std::vector<Sample> &s, double from, double to, Field field) {
  double sum = 0.0;
  long count = 0;
  for (std::size_t i = IndexAt(s, from); i < s.size() && s[i].time < to; ++i) {
    sum += field(s[i]);
    ++count;
  }
  return count > 0 ? sum / count : 0.0;
}

double Relative(double value, double reference) {
  // With a zero reference, the error falls back to the value's own magnitude.
  return std::fabs(reference) > 0.0 ? std::fabs(value - reference) / std::fabs(reference)
                                    : std::fabs(value);
}

bool IsVoltageDisturbance(const GridEvent &e) {
  // Every kind other than the two frequency kinds counts as a voltage disturbance.
  return e.kind != GridEventKind::FREQUENCY_STEP && e.kind != GridEventKind::FREQUENCY_RAMP;
}

// Whether the source event alone takes the voltage outside the
// ride-through entry levels (0.83 and 1.1 pu).
bool ExpectsRideThrough(const GridEvent &e) {
  switch (e.kind) {
    case GridEventKind::VOLTAGE: {
      // Only a non-negative retainedAtConnection replaces the source magnitude as the level.
      double level = e.magnitude;
      if (e.retainedAtConnection >= 0.0) {
        // A two-phase dip of line voltage t leaves a positive sequence of
        // (1 + t) / 2, as a phase-to-phase fault does.
        const bool pair = e.phases[0] + e.phases[1] + e.phases[2] == 2;
        level = pair ? 0.5 * (1.0 + e.retainedAtConnection) : e.retainedAtConnection;
      }
      return level < 0.83 || level > 1.1;
    }
    case GridEventKind::PHASE_TO_PHASE:
      // E.g. a magnitude of 0.7 gives 0.85, which stays above 0.83 and expects no ride-through.
      return 0.5 * (1.0 + e.magnitude) < 0.83;  // positive sequence
    case GridEventKind::LOSS_OF_VOLTAGE:
    case GridEventKind::FAULT: return true;
    // Frequency events and every kind not listed above never expect ride-through.
    default: return false;
  }
}

// The target the event states and the no-load voltage it leaves at the
// connection.
void StatedVoltage(const GridEvent &e, const PlantParameters &plant, DisturbanceFigures *d) {
  if (e.kind == GridEventKind::VOLTAGE) {
    // Only voltage events can name a target at the connection; kinds not handled here leave
    // targetPu as it was.
    d->targetAtConnection = e.retainedAtConnection >= 0.0;
    d->targetPu = d->targetAtConnection ? e.retainedAtConnection : e.magnitude;
  } else if (e.kind == GridEventKind::PHASE_TO_PHASE) {
    d->targetPu = e.magnitude;
  } else if (e.kind == GridEventKind::LOSS_OF_VOLTAGE) {
    d->targetPu = 0.0;
  }
  NoLoadVoltage noLoad;
  // The no-load figures are copied even when EvaluateNoLoad reports them unknown; FormatSummary
  // prints them only when noLoadKnown is set.
  d->noLoadKnown = EvaluateNoLoad(e, plant, &noLoad);
  d->noLoadPu = noLoad.retained;
  d->noLoadPhaseJump = noLoad.phaseJump;
}

// The reactive current at the point of connection in the disturbance,
// measured on every step against the angle of the measured voltage, against
// the law at the measured voltage.
void MeasureReactiveCurrent(const SummaryCollector &c, const Scenario &scenario, double chainStart,
                            double preReactiveRef, double from, double to, DisturbanceFigures *d) {
  const auto &s = c.samples;
  const auto &parameters = scenario.controllerParameters;
  long count = 0;
  double iq = 0.0, lawStep = 0.0, lowest = 1e9;
  for (std::size_t i = IndexAt(s, from); i < s.size() && s[i].time < to; ++i) {
    const Sample &x = s[i];
    ++count;
    iq += x.reactiveCurrentPu;
    lowest = std::min<double>(lowest, x.voltagePosPu);
    // The law is evaluated at each sample's own metered voltage, so the averaged step follows
    // voltage changes inside the window.
    const double law = ReactiveCurrentLaw(x.voltagePosPu, preReactiveRef, parameters);
    // The law's dq amperes, delivered negative, as per unit delivered positive.
    lawStep += -(law - preReactiveRef) / kCurrentBase;
  }
  // A window without samples leaves every reactive-current figure unset and
  // reactiveCurrentMeasured false.
  if (count == 0) return;
  d->reactiveCurrentMeasured = true;
  d->reactiveWindowMinVoltagePu = lowest;
  // A single sample below kAngleVoltagePu marks the whole window not assessable, though the
  // averages are still kept for printing.
  d->reactiveAssessable = lowest >= kAngleVoltagePu;
  // The pre value comes from the 0.1 s before the chain's first event, so a later event in a chain
  // is compared with the state before the whole chain.
  d->reactiveCurrentPrePu = Mean(s, chainStart - kPreWindow, chainStart,
                                 [](const Sample &x) { return x.reactiveCurrentPu; });
  const double pre = d->reactiveCurrentPrePu;
  d->reactiveCurrentPu = iq / count;
  d->reactiveStepPu = d->reactiveCurrentPu - pre;
  d->reactiveLawStepPu = lawStep / count;
  // Timing is skipped when the law asks for a step under 0.1 pu.
  if (!d->reactiveAssessable || std::fabs(d->reactiveLawStepPu) < kStepForTiming) return;
  // A step no larger than the settling band is inside the band from the
  // start: neither its rise nor its settling means anything.
  const double band = scenario.check.reactiveCurrentSettlingBand;
  if (std::fabs(d->reactiveStepPu) <= band) {
    d->reactiveStepWithinBand = true;
    return;
  }
  // Rise: from the start of the event to 90 % of the measured step.
  for (std::size_t i = IndexAt(s, d->start); i < s.size() && s[i].time < to; ++i) {
    // The search starts at the event start, not at the settled window, so it includes the boost.
    // With pre 0.1 and a step of 0.5, a reading of 0.55 pu is needed. Dividing by the step makes
    // the same test work for negative steps.
    if ((s[i].reactiveCurrentPu - pre) / d->reactiveStepPu >= 0.9) {
      d->reactiveRiseTime = s[i].time - d->start;
      break;
    }
  }
  // Settling: from the start until the value has risen and stays within the
  // band of its settled mean to the window's end.
  if (d->reactiveRiseTime == kNotSeen) return;
  // Starting one step before the event means a reading that stays inside the band throughout gives
  // a settling time of zero, which the max below raises to the rise time.
  double lastOutside = d->start - kStep;
  bool insideAtEnd = false;
  for (std::size_t i = IndexAt(s, d->start); i < s.size() && s[i].time < to; ++i) {
    insideAtEnd = std::fabs(s[i].reactiveCurrentPu - d->reactiveCurrentPu) <= band;
    if (!insideAtEnd) lastOutside = s[i].time;
  }
  // A window that ends outside the band leaves the settling time unset.
  if (insideAtEnd)
    d->reactiveSettlingTime = std::max(lastOutside + kStep - d->start, d->reactiveRiseTime);
}

DisturbanceFigures Disturbance(const SummaryCollector &c, const Scenario &scenario,
                               const GridEvent &event, double chainStart, bool endsChain,
                               double firstFaultTime, const std::vector<TimeSpan> &rideThrough) {
  const auto &s = c.samples;
  DisturbanceFigures d;
  d.label = EventLabel(event, scenario.plant);
  StatedVoltage(event, scenario.plant, &d);
  d.start = event.start;
  // The end is clipped to the run's duration, so an event outlasting the run is measured up to the
  // run's end.
  d.end = std::min(EventEnd(event), scenario.duration);
  d.expectsRideThrough = ExpectsRideThrough(event);
  d.frequencyEvent = !IsVoltageDisturbance(event);
  d.endsChain = endsChain;
  // The extremes start at +-1e9 so the first sample replaces them. With no sample in the event
  // they stay crossed, which FormatSummary's min <= max test detects for frequency.
  d.minVoltagePu = d.minVoltagePosPu = d.minFrequency = 1e9;
  d.maxVoltagePu = d.maxVoltagePosPu = d.maxFrequency = -1e9;
  // A trip inside the event: what follows it is the blocked bridge's doing.
  d.trippedBefore = firstFaultTime != kNotSeen && firstFaultTime < d.start;
  // A trip in [start, end) splits the event: samples from the trip on feed only the after-trip
  // voltage range.
  if (firstFaultTime != kNotSeen && firstFaultTime >= d.start && firstFaultTime < d.end) {
    d.tripTime = firstFaultTime;
    d.afterTripMinVoltagePu = 1e9;
    d.afterTripMaxVoltagePu = -1e9;
  }
  for (std::size_t i = IndexAt(s, d.start); i < s.size() && s[i].time < d.end; ++i) {
    const Sample &x = s[i];
    if (d.tripTime != kNotSeen && x.time >= d.tripTime) {
      d.afterTripMinVoltagePu = std::min(d.afterTripMinVoltagePu, x.voltagePu);
      d.afterTripMaxVoltagePu = std::max(d.afterTripMaxVoltagePu, x.voltagePu);
      continue;
    }
    d.minVoltagePu = std::min(d.minVoltagePu, x.voltagePu);
    d.maxVoltagePu = std::max(d.maxVoltagePu, x.voltagePu);
    d.minVoltagePosPu = std::min<double>(d.minVoltagePosPu, x.voltagePosPu);
    d.maxVoltagePosPu = std::max<double>(d.maxVoltagePosPu, x.voltagePosPu);
    d.minFrequency = std::min<double>(d.minFrequency, x.frequency);
    d.maxFrequency = std::max<double>(d.maxFrequency, x.frequency);
    d.peakConverterCurrent = std::max(d.peakConverterCurrent, x.peakConverterCurrent);
  }
  // Ride-through as it was while the event acted: entered in it, or
  // carried into it from before.
  for (const TimeSpan &span : rideThrough) {
    if (span.from >= d.end || span.to <= d.start) continue;
    d.rideThroughSpans.push_back(span);
    // A span overlapping the event is listed even if it began earlier; rideThroughSeen is set only
    // by a span that starts inside the event.
    d.rideThroughSeen = d.rideThroughSeen || span.from >= d.start;
  }
  // Active power during the event and its aftermath, up to a trip (then
  // the bridge is blocked by protection, not driven by the controller).
  double importUntil = d.end + kEventAftermath;
  // The import window runs kEventAftermath past the end, but a trip at or after the event start
  // cuts it short.
  if (firstFaultTime != kNotSeen && firstFaultTime >= d.start)
    importUntil = std::min(importUntil, firstFaultTime);
  d.minActivePower = 1e9;
  for (std::size_t i = IndexAt(s, d.start); i < s.size() && s[i].time < importUntil; ++i) {
    if (s[i].activePower < d.minActivePower) {
      d.minActivePower = s[i].activePower;
      d.minActivePowerTime = s[i].time;
    }
  }
  // With no sample in that window, 0 kW is reported instead of the 1e9 seed.
  if (d.minActivePowerTime == kNotSeen) d.minActivePower = 0.0;
  const double preReactiveRef =
      Mean(s, chainStart - kPreWindow, chainStart, [](const Sample &x) { return x.reactiveRef; });
  d.preActivePower =
      Mean(s, chainStart - kPreWindow, chainStart, [](const Sample &x) { return x.activePower; });

  const double from = d.start + kSettleAfterStart;
  const double to = d.end - kSettleBeforeEnd;
  // E.g. a 0.1 s event leaves 0.06 to 0.095 s, 35 ms, and is measured; a 0.07 s event leaves 5 ms
  // and is not.
  d.settledWindow = IsVoltageDisturbance(event) && to - from > 0.01;
  if (d.settledWindow)
    MeasureReactiveCurrent(c, scenario, chainStart, preReactiveRef, from, to, &d);
  if (d.settledWindow) {
    const auto &parameters = scenario.controllerParameters;
    long window = 0;
    long active = 0;
    double ref = 0.0, law = 0.0, q = 0.0, qImplied = 0.0, voltagePu = 0.0;
    for (std::size_t i = IndexAt(s, from); i < s.size() && s[i].time < to; ++i) {
      const Sample &x = s[i];
      ++window;
      // Only samples in ride-through, in state 8 and unblocked enter the controller diagnostics;
      // the rest still count in the window for rideThroughShare.
      if (!(x.rideThrough && x.state == 8 && !x.blocked)) continue;
      ++active;
      ref += x.reactiveRef;
      voltagePu += x.voltagePu;
      // Here the law uses the controller's voltage_pu, whereas MeasureReactiveCurrent uses the
      // metered positive sequence.
      law += ReactiveCurrentLaw(x.voltagePu, preReactiveRef, parameters);
      q += x.reactivePower;
      // The reference current is the inductor's; the filter capacitor adds
      // omega C V^2 of its own at the point of connection.
      qImplied += (-x.voltageLl * x.reactiveRef + c.omegaC * x.voltageLl * x.voltageLl) * 1e-3;
    }
    d.rideThroughShare = window > 0 ? static_cast<double>(active) / window : 0.0;
    if (active > 0) {
      d.reactiveRef = ref / active;
      d.reactiveLaw = law / active;
      d.reactiveRefError = Relative(d.reactiveRef, d.reactiveLaw);
      d.reactivePower = q / active;
      d.reactivePowerImplied = qImplied / active;
      // In per unit of the rated power, as grid codes state reactive
      // tolerances: relative to a small implied value (a shallow dip asks for
      // little) the filter capacitor's own share would read as a large error.
      d.reactivePowerError =
          std::fabs(d.reactivePower - d.reactivePowerImplied) / (c.ratedPower * 1e-3);
      // A bolted fault leaves next to no voltage: both figures are then a
      // few kvar and their ratio says nothing.
      d.reactivePowerComparable = voltagePu / active >= kComparableVoltage;
    }
  }

  // Active power back to 90 % of its value before the chain, measured.
  if (endsChain && d.preActivePower > 0.05 * c.ratedPower * 1e-3) {
    // Entered only for a chain's last event with more than 5 % of rated power before it. The
    // search runs to the end of the record and leaves the figure unset if 90 % is never reached.
    for (std::size_t i = IndexAt(s, d.end); i < s.size(); ++i) {
      if (s[i].activePower >= 0.9 * d.preActivePower) {
        d.activePowerRecovery90 = s[i].time - d.end;
        break;
      }
    }
  }

  // Recovery, once the chain is over: from its end, the first instant
  // after which P stays within the band for kRecoveryHold (or to the end).
  const double band = scenario.check.recoveryBand * std::fabs(d.preActivePower);
  // recoveryBand is a fraction of the pre-chain power: 0.05 with 100 kW before allows 95 to 105
  // kW.
  if (endsChain && std::fabs(d.preActivePower) > 0.05 * c.ratedPower * 1e-3) {
    double candidate = kNotSeen;
    for (std::size_t i = IndexAt(s, d.end); i < s.size(); ++i) {
      const bool inside = std::fabs(s[i].activePower - d.preActivePower) <= band;
      if (!inside) {
        // Any reading outside the band restarts the hold.
        candidate = kNotSeen;
        continue;
      }
      if (candidate == kNotSeen) candidate = s[i].time;
      // Reaching the last sample while inside the band also counts, so a recovery near the end of
      // the run is still timed.
      if (s[i].time - candidate >= kRecoveryHold || i + 1 == s.size()) {
        d.recoveryTime = candidate - d.end;
        break;
      }
    }
  }
  return d;
}

}  // namespace

void StartSummary(SummaryCollector *c, const Scenario &scenario) {
  // Clearing makes the collector reusable for another run; the reserve assumes one sample per 50
  // us step, plus two.
  c->samples.clear();
  c->samples.reserve(static_cast<std::size_t>(scenario.duration / 50e-6) + 2);
  // The filter capacitor's admittance at nominal frequency, which Disturbance uses for the
  // capacitor's own reactive power.
  c->omegaC = kTwoPi * scenario.plant.gridFrequency * scenario.plant.filterCapacitance;
  c->ratedPower = scenario.plant.ratedPower;
  // Converts line-to-line RMS to phase peak: 400 V gives 326.6 V.
  c->nominalPhasePeak = scenario.plant.gridVoltage * std::sqrt(2.0 / 3.0);
  // Rated current as a peak: P / (sqrt 3 V), times sqrt 2.
  c->ratedCurrentPeak =
      scenario.plant.ratedPower / (std::sqrt(3.0) * scenario.plant.gridVoltage) * std::sqrt(2.0);
}

void CollectStep(SummaryCollector *c, const StepRecord &r) {
  const AlphaBeta grid = ToAlphaBeta(r.plant.gridVoltage);
  const AlphaBeta converter = ToAlphaBeta(r.plant.converterVoltage);
  Sample x{};
  x.time = r.time;
  // Powers, voltage and currents as the meter at the point of connection
  // reads them (fundamental, one-cycle window).
  x.activePower = r.poc.activePower * 1e-3;
  // Scaled by 1e-3 because the summary works in kW and kvar.
  x.reactivePower = r.poc.reactivePower * 1e-3;
  // Line-to-line RMS of the positive sequence.
  x.voltageLl = r.poc.voltagePosPu * c->nominalPhasePeak * 1.224744871391589;  // sqrt(3/2)
  x.voltagePosPu = static_cast<float>(r.poc.voltagePosPu);
  x.currentPosPu = static_cast<float>(r.poc.currentPosPu);
  x.reactiveCurrentPu = static_cast<float>(r.poc.reactiveCurrentPu);
  x.frequency = static_cast<float>(r.poc.frequency);
  x.frameOffset = static_cast<float>(r.frameOffset);
  x.frameObserved = r.frameObserved;
  x.peakBreakerCurrent = static_cast<float>(PeakOf(r.plant.breakerCurrent));
  // The distance between the grid and converter voltage vectors in the alpha-beta plane, per unit
  // of the nominal phase peak; Summarise takes its RMS before connection.
  x.mismatch =
      std::hypot(grid.alpha - converter.alpha, grid.beta - converter.beta) / c->nominalPhasePeak;
  // Controller outputs are read by position: 8 is voltage_pu, 9 the reactive current reference, 0
  // to 2 the modulation, 3 connect, 6 ride-through, 7 the fault word and 10 the fault flag.
  x.voltagePu = r.outputs[8];
  x.reactiveRef = r.outputs[9];
  x.peakConverterCurrent = PeakOf(r.plant.converterCurrent);
  x.peakGridCurrent = PeakOf(r.plant.gridImpedanceCurrent);
  x.peakModulation =
      std::max({std::fabs(r.outputs[0]), std::fabs(r.outputs[1]), std::fabs(r.outputs[2])});
  x.state = static_cast<signed char>(r.state);
  x.connect = r.outputs[3] != 0.0;
  x.blocked = r.plant.bridgeBlocked;
  x.rideThrough = r.outputs[6] != 0.0;
  x.fault = r.outputs[10] != 0.0;
  x.breaker = r.plant.breakerClosed;
  // Truncation means a run command below 1 in magnitude counts as off: 0.5 gives false.
  x.run = std::trunc(r.commands.run) != 0.0;
  x.faultWord = static_cast<int>(r.outputs[7]);
  c->samples.push_back(x);
}

RunSummary Summarise(const SummaryCollector &c, const Scenario &scenario) {
  const auto &s = c.samples;
  RunSummary out;
  out.scenario = scenario.name;
  out.duration = scenario.duration;
  out.recoveryBand = scenario.check.recoveryBand;
  out.ratedCurrentPeak = c.ratedCurrentPeak;
  out.ratedPowerKw = c.ratedPower * 1e-3;
  long runningSteps = 0;
  bool frameSeen = false;
  double frameReference = 0.0;
  long clippedSteps = 0;
  // An empty record reports a start at 0 and leaves every instant unseen.
  out.startTime = s.empty() ? 0.0 : s.front().time;
  // Begun later than standstill: what holds from the first step on began
  // before the run, at an instant it did not see.
  bool runHeld = out.startTime > 0.0, modulationHeld = runHeld, connectHeld = runHeld;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const Sample &x = s[i];
    // A held flag stays true only while its condition has held since the first sample; once it
    // breaks, the next onset is recorded. A run begun at 0 starts unheld, so a run command present
    // at 0 is recorded at 0.
    runHeld = runHeld && x.run;
    modulationHeld = modulationHeld && x.state == 6;
    connectHeld = connectHeld && x.connect;
    if (out.runCommandTime == kNotSeen && x.run && !runHeld) out.runCommandTime = x.time;
    if (out.modulationStart == kNotSeen && x.state == 6 && !modulationHeld)
      out.modulationStart = x.time;
    if (out.connectTime == kNotSeen && x.connect && !connectHeld) out.connectTime = x.time;
    // The running time has no held flag: state 8 on the first sample is reported as occurring at
    // the run's start.
    if (out.runningTime == kNotSeen && x.state == 8) out.runningTime = x.time;
    if (out.firstFaultTime == kNotSeen && x.fault) {
      out.firstFaultTime = x.time;
      out.faultWord = x.faultWord;
      out.voltagePuAtFault = x.voltagePu;
    }
    if (x.connect && x.blocked) {
      if (out.firstBlockedWhileConnected == kNotSeen) out.firstBlockedWhileConnected = x.time;
      // Each sample adds one 50 us step, so the total is the count of such samples times kStep.
      out.blockedWhileConnected += kStep;
    }
    if (x.frameObserved) {
      // The deviation is measured against the first observed offset, not against zero;
      // FormatSummary prints it in degrees.
      if (!frameSeen) frameReference = x.frameOffset;
      frameSeen = true;
      ++out.frameReadings;
      const double deviation = std::fabs(x.frameOffset - frameReference);
      if (deviation > out.frameMaxDeviation) {
        out.frameMaxDeviation = deviation;
        out.frameDeviationTime = x.time;
      }
    }
    out.peakConverterCurrent = std::max(out.peakConverterCurrent, x.peakConverterCurrent);
    out.peakGridCurrent = std::max(out.peakGridCurrent, x.peakGridCurrent);
    out.peakBreakerCurrent = std::max<double>(out.peakBreakerCurrent, x.peakBreakerCurrent);
    out.peakModulation = std::max(out.peakModulation, x.peakModulation);
    if (x.state == 8 && !x.blocked) {
      ++runningSteps;
      // Clipping counts only in state 8 with the bridge unblocked, as a share of those samples.
      if (x.peakModulation >= 1.0) ++clippedSteps;
    }
  }
  if (!s.empty()) {
    out.finalState = s.back().state;
    out.finalBreakerClosed = s.back().breaker;
  }
  out.clippingFraction = runningSteps > 0 ? static_cast<double>(clippedSteps) / runningSteps : 0.0;

  if (out.connectTime != kNotSeen) {
    if (out.modulationStart != kNotSeen) out.syncDuration = out.connectTime - out.modulationStart;
    // The RMS of the mismatch over the 0.1 s before the connect command; above 0.05 pu, the
    // connection is flagged as oscillating.
    const double meanSquare = Mean(s, out.connectTime - 0.1, out.connectTime,
                                   [](const Sample &x) { return x.mismatch * x.mismatch; });
    out.connectionMismatch = std::sqrt(meanSquare);
    out.oscillatingAtConnection = out.connectionMismatch > kOscillationLimit;
    // Peak breaker current over the first 0.1 s after the connect command.
    for (std::size_t i = IndexAt(s, out.connectTime);
         i < s.size() && s[i].time < out.connectTime + 0.1; ++i) {
      out.connectionPeakCurrent =
          std::max<double>(out.connectionPeakCurrent, s[i].peakBreakerCurrent);
    }
  }

  double from = 0.0, to = 0.0;
  SteadyWindow(scenario, &from, &to);
  out.steadyFrom = from;
  out.steadyTo = to;
  // Valid only if the converter runs, connected and modulating, throughout.
  out.steadyWindowValid =
      out.runningTime != kNotSeen && from >= out.runningTime && to <= scenario.duration;
  // Every sample in the window must be in state 8 and unblocked; the loop stops at the first that
  // is not.
  for (std::size_t i = IndexAt(s, from); out.steadyWindowValid && i < s.size() && s[i].time < to;
       ++i) {
    out.steadyWindowValid = s[i].state == 8 && !s[i].blocked;
  }
  if (out.steadyWindowValid) {
    const double ratedKw = c.ratedPower * 1e-3;
    // The commands in force at the window's start set the references for both errors.
    const HostCommands commands = CommandsAt(scenario, from);
    out.activePowerCommand = commands.activePower * 1725.0;
    out.reactivePowerCommand = commands.reactivePower * 1725.0;
    out.activePower = Mean(s, from, to, [](const Sample &x) { return x.activePower; });
    out.reactivePower = Mean(s, from, to, [](const Sample &x) { return x.reactivePower; });
    // A zero active command makes the error the measured power per rated power; the reactive error
    // is always taken per rated power.
    out.activePowerError = out.activePowerCommand != 0.0
                               ? Relative(out.activePower, out.activePowerCommand)
                               : std::fabs(out.activePower) / ratedKw;
    out.reactivePowerError = std::fabs(out.reactivePower - out.reactivePowerCommand) / ratedKw;
  }

  out.rideThroughSpans = RideThroughSpans(s);
  // Events that start where (or before) the previous one ends form a chain:
  // one ride-through, measured against what came before its first event.
  std::vector<GridEvent> events = scenario.events;
  // A stable sort keeps the scenario's order for events with equal starts.
  std::stable_sort(events.begin(), events.end(),
                   [](const GridEvent &a, const GridEvent &b) { return a.start < b.start; });
  double chainStart = 0.0;
  double chainEnd = -1.0;
  for (std::size_t k = 0; k < events.size(); ++k) {
    const GridEvent &event = events[k];
    // Events starting at or after the run's end are skipped.
    if (event.start >= scenario.duration) continue;
    // E.g. events at 1.0 to 1.2 s and 1.2 to 1.4 s: the second starts within 1e-9 of chainEnd, so
    // it keeps chainStart at 1.0, and only the second ends the chain.
    if (event.start > chainEnd + 1e-9) chainStart = event.start;
    chainEnd = std::max(chainEnd, EventEnd(event));
    const bool last = k + 1 == events.size() || events[k + 1].start > chainEnd + 1e-9;
    out.disturbances.push_back(Disturbance(c, scenario, event, chainStart, last, out.firstFaultTime,
                                           out.rideThroughSpans));
  }
  FindUnplannedBehaviour(c, scenario, &out);
  return out;
}

namespace {

// What no event explains, each with its times.
template <typename Put>
void FormatUnplanned(const RunSummary &r, Put &put) {
  // An empty string through %s writes a blank line before the section.
  put("%s", "");
  put("outside the events (and %.1f s after each)", kEventAftermath);
  if (r.unplannedRideThrough.empty()) put("  ride-through entered                       never");
  for (const TimeSpan &span : r.unplannedRideThrough)
    put("  ride-through entered                       %.4f s, active to %.4f s", span.from,
        span.to);
  if (r.unplannedTripTime == kNotSeen) {
    put("  trip or blocking while connected           none");
  } else {
    put("  trip or blocking while connected           at %.4f s", r.unplannedTripTime);
  }
  for (const TimeSpan &span : r.quietStretches) {
    // The lowest frequency searched is 3 divided by the stretch's length, but not below 1 Hz: 0.5
    // s gives 6 Hz and 5 s gives 1 Hz.
    put("  oscillation searched                       %.3f to %.3f s (%.1f Hz and above)",
        span.from, span.to, std::max(1.0, 3.0 / (span.to - span.from)));
  }
  for (const OscillationFigures &f : r.oscillations) {
    put("  oscillation of the %s: %.3f to %.3f s, %d half-cycles, %.2f Hz, peak %.4f pu, last %.4f "
        "pu, damping ratio %.3f",
        f.quantity.c_str(), f.from, f.to, f.halfCycles, f.frequency, f.amplitude, f.lastAmplitude,
        f.dampingRatio);
  }
}

}  // namespace

std::string FormatSummary(const RunSummary &r) {
  const double recoveryBand = r.recoveryBand;
  std::ostringstream o;
  char line[256];
  // A line without values is written as it is, not used as a format.
  auto put = [&](const char *format, auto... values) {
    // A format string passed without values therefore must not contain %% escapes. With values,
    // snprintf cuts any line longer than the buffer's 255 characters.
    if constexpr (sizeof...(values) == 0) {
      o << format << '\n';
    } else {
      std::snprintf(line, sizeof line, format, values...);
      o << line << '\n';
    }
  };
  auto instant = [&](const char *what, double t) {
    // There are four cases: unseen in a run that began late, unseen from standstill, seen at the
    // late start itself, and an ordinary instant.
    if (t == kNotSeen && r.startTime > 0.0) {
      put("%-44s not seen (the run began at %.3f s)", what, r.startTime);
    } else if (t == kNotSeen) {
      put("%-44s never", what);
    } else if (t == r.startTime && r.startTime > 0.0) {
      put("%-44s at the run's start, %.3f s", what, t);
    } else {
      put("%-44s %.3f s", what, t);
    }
  };
  if (r.startTime > 0.0) {
    put("scenario: %s (%.3f to %.3f s simulated)", r.scenario.c_str(), r.startTime, r.duration);
  } else {
    put("scenario: %s (%.3f s simulated)", r.scenario.c_str(), r.duration);
  }
  o << "\nsequence\n";
  instant("  run command", r.runCommandTime);
  instant("  voltage control starts (inferred state 6)", r.modulationStart);
  instant("  connect command (30 ms after synchronism)", r.connectTime);
  instant("  grid current control (inferred state 8)", r.runningTime);
  if (r.syncDuration != kNotSeen)
    put("  %-42s %.3f s", "voltage control to connect command", r.syncDuration);
  if (r.connectTime != kNotSeen) {
    put("  %-42s %.4f pu RMS%s", "converter-grid voltage mismatch before", r.connectionMismatch,
        r.oscillatingAtConnection ? "  << OSCILLATING at connection" : "");
    put("  %-42s %.0f A peak", "peak breaker current, 100 ms after closing",
        r.connectionPeakCurrent);
  }
  o << "\nsteady state\n";
  if (r.steadyWindowValid) {
    put("  window                                     %.3f to %.3f s", r.steadyFrom, r.steadyTo);
    put("  active power                               %.2f kW for %.2f kW commanded: error %.4f %%",
        r.activePower, r.activePowerCommand, 100.0 * r.activePowerError);
    put("  reactive power                             %.2f kvar for %.2f kvar commanded: error "
        "%.4f %% of rated",
        r.reactivePower, r.reactivePowerCommand, 100.0 * r.reactivePowerError);
  } else {
    put("  not running throughout the window %.3f to %.3f s", r.steadyFrom, r.steadyTo);
  }
  const double base = r.ratedCurrentPeak;
  const double ratedKw = r.ratedPowerKw;
  const double firstFaultTime = r.firstFaultTime;
  for (const auto &d : r.disturbances) {
    o << "\ndisturbance: " << d.label << '\n';
    // When a trip fell inside the event, voltage ranges are reported only up to the trip.
    const double until = d.tripTime != kNotSeen ? d.tripTime : d.end;
    put("  from %.3f to %.3f s%s", d.start, d.end,
        d.tripTime != kNotSeen ? " (protection trip inside it)" : "");
    if (d.noLoadKnown) {
      std::string target = "none stated";
      if (d.targetPu >= 0.0) {
        char text[80];
        std::snprintf(text, sizeof text, "%.3f pu %s", d.targetPu,
                      d.targetAtConnection ? "at the connection" : "at the source");
        target = text;
      }
      // Phase jumps under 1e-3 rad print as 0.0; the factor converts radians to degrees.
      put("  %-42s target %s; no load %.3f pu (phase jump %.1f deg)", "stated voltage",
          target.c_str(), d.noLoadPu,
          std::fabs(d.noLoadPhaseJump) < 1e-3 ? 0.0 : d.noLoadPhaseJump * 57.29577951308232);
    }
    put("  %-42s %.3f to %.3f pu (controller's voltage_pu %.3f to %.3f), %.3f to %.3f s",
        "positive-sequence voltage, under load", d.minVoltagePosPu, d.maxVoltagePosPu,
        d.minVoltagePu, d.maxVoltagePu, d.start, until);
    // Shown only when samples were seen (min not above max) and either the event is a frequency
    // event or the frequency moved by more than 0.05 Hz.
    if (d.minFrequency <= d.maxFrequency &&
        (d.frequencyEvent || d.maxFrequency - d.minFrequency > 0.05)) {
      put("  %-42s %.3f to %.3f Hz", "frequency at the connection", d.minFrequency, d.maxFrequency);
    }
    if (d.tripTime != kNotSeen) {
      put("  after the protection trip at %.3f s (bridge blocked by protection, not by this "
          "event):",
          d.tripTime);
      put("    controller's voltage_pu %.3f to %.3f", d.afterTripMinVoltagePu,
          d.afterTripMaxVoltagePu);
    }
    if (d.trippedBefore) {
      put("  (the protection tripped at %.3f s, before this event: these are the figures of a "
          "tripped converter)",
          firstFaultTime);
    }
    if (d.rideThroughSpans.empty()) put("  ride-through not active");
    for (const TimeSpan &span : d.rideThroughSpans) {
      put("  ride-through active %.4f to %.4f s%s", span.from, span.to,
          span.from < d.start ? " (entered before the event)" : "");
    }
    if (d.reactiveCurrentMeasured) {
      put("  at the connection over %.3f to %.3f s (boost decayed), pu of rated current, delivered "
          "positive:",
          d.start + kSettleAfterStart, d.end - kSettleBeforeEnd);
      if (!d.reactiveAssessable) {
        put("    reactive current not assessable: the positive-sequence voltage fell to %.3f pu, "
            "below the %.2f pu its angle needs",
            d.reactiveWindowMinVoltagePu, kAngleVoltagePu);
      } else {
        put("    reactive current %.3f pu (%.3f pu before): change %.3f pu for the law's %.3f pu",
            d.reactiveCurrentPu, d.reactiveCurrentPrePu, d.reactiveStepPu, d.reactiveLawStepPu);
      }
      if (d.reactiveStepWithinBand)
        put("    the step is within the settling band: rise and settling not timed");
      if (d.reactiveRiseTime != kNotSeen)
        put("    rise to 90 %% of the step %.1f ms", 1e3 * d.reactiveRiseTime);
      if (d.reactiveSettlingTime != kNotSeen) {
        put("    settled within its band %.1f ms after the start", 1e3 * d.reactiveSettlingTime);
      }
    }
    if (d.minActivePowerTime != kNotSeen) {
      put("  least active power %.1f kW (%.3f pu of rated) at %.4f s, in the event or %.1f s after",
          d.minActivePower, d.minActivePower / ratedKw, d.minActivePowerTime, kEventAftermath);
    }
    if (d.settledWindow && d.rideThroughShare > 0.0) {
      put("  controller (diagnostic), in ride-through for %.0f %% of that window, A dq (base 2500 "
          "A):",
          100.0 * d.rideThroughShare);
      put("    reactive current reference %.1f A dq, law %.1f A dq: error %.2f %%", d.reactiveRef,
          d.reactiveLaw, 100.0 * d.reactiveRefError);
      if (d.reactivePowerComparable) {
        put("    reactive power at connection %.1f kvar, implied by the reference %.1f kvar: error "
            "%.2f %% of rated",
            d.reactivePower, d.reactivePowerImplied, 100.0 * d.reactivePowerError);
      } else {
        put("    reactive power at connection %.1f kvar, implied by the reference %.1f kvar: too "
            "small to compare",
            d.reactivePower, d.reactivePowerImplied);
      }
    }
    put("  peak converter current %.0f A peak (%.2f pu); active power before %.1f kW",
        d.peakConverterCurrent, d.peakConverterCurrent / base, d.preActivePower);
    // Recovery lines are printed only for the event that ends a chain; a chain that continues gets
    // a note instead.
    if (!d.endsChain) {
      put("  (followed at once by the next event: recovery measured after the last one)");
    } else if (d.recoveryTime != kNotSeen) {
      put("  active power back to 90 %% %.1f ms, within %.0f %% of its value before %.1f ms after "
          "the end",
          1e3 * d.activePowerRecovery90, 100.0 * recoveryBand, 1e3 * d.recoveryTime);
    } else if (std::fabs(d.preActivePower) > 0.0) {
      if (d.activePowerRecovery90 != kNotSeen) {
        put("  active power back to 90 %% %.1f ms after the end", 1e3 * d.activePowerRecovery90);
      }
      put("  active power not back within %.0f %% of its value before by the end of the run",
          100.0 * recoveryBand);
    }
  }
  o << "\nprotection and limits\n";
  // A run with no trip in the fault word but a bridge blocked while connected is reported apart
  // from a run with no trip at all.
  if (r.firstFaultTime == kNotSeen && r.firstBlockedWhileConnected != kNotSeen) {
    // The mode masks the fault word, but the bridge stopped while connected.
    put("  protection trip                            none in the fault word (masked in this "
        "mode), but the "
        "bridge blocked while connected from %.3f s",
        r.firstBlockedWhileConnected);
  } else if (r.firstFaultTime == kNotSeen) {
    put("  protection trips                           none");
  } else {
    put("  protection trip                            at %.3f s, fault word %d (%s), voltage_pu "
        "%.4f",
        r.firstFaultTime, r.faultWord, FaultWordNames(r.faultWord).c_str(), r.voltagePuAtFault);
  }
  put("  blocked while connected                    %.3f s", r.blockedWhileConnected);
  put("  peak converter current (filter inductor)   %.0f A peak, %.2f pu of %.0f A",
      r.peakConverterCurrent, r.peakConverterCurrent / base, base);
  put("  peak breaker current                       %.0f A peak, %.2f pu", r.peakBreakerCurrent,
      r.peakBreakerCurrent / base);
  put("  peak grid impedance current                %.0f A peak, %.2f pu", r.peakGridCurrent,
      r.peakGridCurrent / base);
  if (r.frameReadings > 0) {
    put("  controller frame against the grid          at most %.1f deg from its first reading (at "
        "%.3f s)",
        r.frameMaxDeviation * 57.29577951308232, r.frameDeviationTime);
  } else {
    put("  controller frame against the grid          never readable");
  }
  put("  peak modulation reference                  %.4f", r.peakModulation);
  put("  clipping (reference at +-1) in state 8     %.2f %% of steps", 100.0 * r.clippingFraction);
  put("  final inferred state                       %d, breaker %s", r.finalState,
      r.finalBreakerClosed ? "closed" : "open");
  // The unplanned section goes last and is written through the same put.
  FormatUnplanned(r, put);
  return o.str();
}

}  // namespace tarvelo::sim

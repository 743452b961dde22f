#include "run/check_criteria.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "run/unplanned_behaviour.h"
#include "tarvelo/fault_bits.h"

namespace tarvelo::sim {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void Quantify(CriterionResult *r, double value, double limit, const char *unit) {
  r->value = value;
  r->limit = limit;
  // Built, then moved in: GCC 12 warns (-Wrestrict) on the inlined copy of
  // assigning a C string in place, wrongly.
  r->unit = std::string(unit);
}

// A measured time in ms; NaN if it never came.
double Ms(double seconds) { return seconds == kNotSeen ? kNaN : 1e3 * seconds; }

std::string Format(const char *format, double a, double b = 0.0, double c = 0.0) {
  char text[200];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// For a criterion over the whole run: a run begun at a saved steady state
// saw only what came after its start.
std::string SeenFrom(const RunSummary &s) {
  return s.startTime > 0.0 ? Format(", seen from %.3f s (the run's start)", s.startTime) : "";
}

// A criterion the run gives nothing to judge on: never a pass. The detail is
// the reason; whoever shows it says "not assessable" (the flag).
CriterionResult NotAssessable(std::string name, std::string why) {
  CriterionResult r{std::move(name), false, std::move(why)};
  r.assessable = false;
  return r;
}

// The reactive current measured at the connection against the law: its
// change, its rise and its settling, all in quadrature with the measured
// voltage.
void MeasuredReactiveCurrent(const CheckCriteria &c, const DisturbanceFigures &d,
                             std::vector<CriterionResult> *out) {
  if (!d.reactiveCurrentMeasured) return;
  // The controller's reference alone never passes: a scenario that checks it
  // gets the measured current checked too, in the default band.
  double band = c.reactiveCurrentBand;
  if (band <= 0.0 && c.reactiveCurrentTolerance > 0.0) band = kDefaultReactiveCurrentBand;
  const bool timed = std::fabs(d.reactiveLawStepPu) >= 0.1;  // a step worth timing
  if (!d.reactiveAssessable) {
    const std::string why = Format(
        "the positive-sequence voltage at the connection fell to %.3f pu, below the "
        "%.2f pu needed for an angle to refer the current to",
        d.reactiveWindowMinVoltagePu, kAngleVoltagePu);
    if (band > 0.0)
      out->push_back(NotAssessable("reactive current at the connection in " + d.label, why));
    if (timed && c.reactiveCurrentRiseTime > 0.0)
      out->push_back(NotAssessable("reactive current rise time in " + d.label, why));
    if (timed && c.reactiveCurrentSettlingTime > 0.0)
      out->push_back(NotAssessable("reactive current settling in " + d.label, why));
    return;
  }
  if (band > 0.0) {
    const double error = std::fabs(d.reactiveStepPu - d.reactiveLawStepPu);
    out->push_back({"reactive current at the connection in " + d.label, error <= band,
                    Format("change %.3f pu for the law's %.3f pu, off by %.3f pu", d.reactiveStepPu,
                           d.reactiveLawStepPu, error) +
                        Format(" (band %.3f pu of rated current)", band)});
    Quantify(&out->back(), error, band, "pu");
  }
  if (!timed) return;
  // A measured step inside the settling band has neither a rise nor a
  // settling to time: not assessable (whether its size is right, the
  // criterion above says).
  if (d.reactiveStepWithinBand) {
    const std::string why = Format(
        "the measured step %.3f pu is within the settling band "
        "%.3f pu: not timed (the law asks for %.3f pu)",
        d.reactiveStepPu, c.reactiveCurrentSettlingBand, d.reactiveLawStepPu);
    if (c.reactiveCurrentRiseTime > 0.0)
      out->push_back(NotAssessable("reactive current rise time in " + d.label, why));
    if (c.reactiveCurrentSettlingTime > 0.0)
      out->push_back(NotAssessable("reactive current settling in " + d.label, why));
    return;
  }
  if (c.reactiveCurrentRiseTime > 0.0) {
    const bool ok =
        d.reactiveRiseTime != kNotSeen && d.reactiveRiseTime <= c.reactiveCurrentRiseTime;
    std::string detail = "never reached 90 % of the measured step";
    if (d.reactiveRiseTime != kNotSeen) {
      detail = Format("90 %% of the step after %.1f ms (limit %.1f ms)", 1e3 * d.reactiveRiseTime,
                      1e3 * c.reactiveCurrentRiseTime);
    }
    out->push_back({"reactive current rise time in " + d.label, ok, detail});
    Quantify(&out->back(), Ms(d.reactiveRiseTime), 1e3 * c.reactiveCurrentRiseTime, "ms");
  }
  if (c.reactiveCurrentSettlingTime > 0.0) {
    const bool ok = d.reactiveSettlingTime != kNotSeen &&
                    d.reactiveSettlingTime <= c.reactiveCurrentSettlingTime;
    std::string detail = Format(
        "not risen and within %.3f pu of its settled value by the "
        "window's end",
        c.reactiveCurrentSettlingBand);
    if (d.reactiveSettlingTime != kNotSeen) {
      detail = Format("within %.3f pu after %.1f ms (limit %.1f ms)", c.reactiveCurrentSettlingBand,
                      1e3 * d.reactiveSettlingTime, 1e3 * c.reactiveCurrentSettlingTime);
    }
    out->push_back({"reactive current settling in " + d.label, ok, detail});
    Quantify(&out->back(), Ms(d.reactiveSettlingTime), 1e3 * c.reactiveCurrentSettlingTime, "ms");
  }
}

// Active power imported in each event or its aftermath, up to a trip.
void ActivePowerImport(const CheckCriteria &c, const RunSummary &s,
                       std::vector<CriterionResult> *out) {
  if (c.activePowerImportLimit < 0.0) return;
  for (const auto &d : s.disturbances) {
    if (d.minActivePowerTime == kNotSeen) continue;
    const double imported = std::max(0.0, -d.minActivePower / s.ratedPowerKw);
    const bool ok = imported <= c.activePowerImportLimit;
    out->push_back({"active power import in and after " + d.label, ok,
                    Format("least active power %.1f kW at %.4f s: import %.3f pu of rated",
                           d.minActivePower, d.minActivePowerTime, imported) +
                        Format(" (limit %.3f pu)", c.activePowerImportLimit)});
    Quantify(&out->back(), imported, c.activePowerImportLimit, "pu");
  }
}

std::string Spans(const std::vector<TimeSpan> &spans) {
  std::string text;
  for (const TimeSpan &span : spans) {
    if (!text.empty()) text += ", ";
    text += Format("%.3f to %.3f s", span.from, span.to);
  }
  return text;
}

// Behaviour no event explains fails the check unless the scenario plans it.
void UnplannedBehaviour(const CheckCriteria &c, const RunSummary &s,
                        std::vector<CriterionResult> *out) {
  auto planned = [](const std::string &reason, CriterionResult r) {
    if (!reason.empty() && !r.passed) {
      r.passed = true;
      r.detail += "; planned by the scenario: " + reason;
    }
    return r;
  };
  out->push_back(
      planned(c.plannedRideThrough,
              {"no ride-through outside the events", s.unplannedRideThrough.empty(),
               s.unplannedRideThrough.empty() ? std::string("none")
                                              : std::to_string(s.unplannedRideThrough.size()) +
                                                    " entered: " + Spans(s.unplannedRideThrough)}));
  out->back().value = static_cast<double>(s.unplannedRideThrough.size());
  out->back().limit = 0.0;
  out->back().unit = std::string("1");  // moved in: see Quantify
  out->push_back(
      planned(c.plannedTrip,
              {"no trip outside the events", s.unplannedTripTime == kNotSeen,
               s.unplannedTripTime == kNotSeen
                   ? std::string("none")
                   : Format("tripped or blocked while connected at %.3f s", s.unplannedTripTime)}));
  // Oscillation: judged where something was searched. A run with no stretch
  // outside its events long enough to search (a short study case) gets no
  // such criterion, rather than one that fails it for a search it never
  // asked for; its summary says nothing was searched.
  if (s.quietStretches.empty()) return;
  const OscillationFigures *worst = nullptr;
  for (const auto &f : s.oscillations) {
    if (worst == nullptr || f.dampingRatio < worst->dampingRatio) worst = &f;
  }
  const bool ok = worst == nullptr || worst->dampingRatio >= c.oscillationDampingRatio;
  std::string detail = Format("none with peaks of %.2f pu of voltage or %.2f pu of power in ",
                              kVoltageOscillationFloor, kPowerOscillationFloor) +
                       Spans(s.quietStretches);
  if (worst != nullptr) {
    detail = worst->quantity + Format(" %.3f to %.3f s: ", worst->from, worst->to) +
             Format("%.2f Hz, peak %.4f pu, damping ratio %.3f", worst->frequency, worst->amplitude,
                    worst->dampingRatio) +
             Format(" (at least %.3f)", c.oscillationDampingRatio);
  }
  out->push_back(planned(c.plannedOscillation, {"no sustained oscillation", ok, detail}));
  if (worst != nullptr) Quantify(&out->back(), worst->dampingRatio, c.oscillationDampingRatio, "1");
}

}  // namespace

std::vector<CriterionResult> EvaluateCriteria(const Scenario &scenario, const RunSummary &s) {
  const CheckCriteria &c = scenario.check;
  std::vector<CriterionResult> out;
  if (c.connectedAtEnd) {
    const bool ok = s.finalState == 8 && s.finalBreakerClosed;
    out.push_back({"connected in state 8 at the end", ok,
                   "inferred state " + std::to_string(s.finalState) + ", breaker " +
                       (s.finalBreakerClosed ? "closed" : "open")});
    Quantify(&out.back(), static_cast<double>(s.finalState), 8.0, "1");
  }
  if (c.noTrip) {
    const bool ok = s.firstFaultTime == kNotSeen && s.blockedWhileConnected == 0.0;
    std::string detail = "none";
    if (s.firstFaultTime != kNotSeen) {
      detail = Format("fault at %.3f s, word %.0f", s.firstFaultTime, s.faultWord) + " (" +
               FaultWordNames(s.faultWord) + ")";
    } else if (s.blockedWhileConnected > 0.0) {
      detail = Format("blocked %.3f s while connected", s.blockedWhileConnected);
    }
    out.push_back({"no protection trip", ok, detail + SeenFrom(s)});
    // The trip's instant; none is no value, and no instant is allowed.
    Quantify(&out.back(), s.firstFaultTime == kNotSeen ? kNaN : s.firstFaultTime, kNaN, "s");
  }
  if (c.steadyPowerTolerance > 0.0) {
    const bool ok = s.steadyWindowValid && s.activePowerError <= c.steadyPowerTolerance;
    out.push_back({"steady active power", ok,
                   s.steadyWindowValid
                       ? Format("error %.4f %% (limit %.4f %%)", 100.0 * s.activePowerError,
                                100.0 * c.steadyPowerTolerance)
                       : "never in state 8 for the window"});
    Quantify(&out.back(), s.steadyWindowValid ? 100.0 * s.activePowerError : kNaN,
             100.0 * c.steadyPowerTolerance, "%");
  }
  if (c.steadyReactivePowerTolerance > 0.0) {
    const bool ok = s.steadyWindowValid && s.reactivePowerError <= c.steadyReactivePowerTolerance;
    std::string detail = "never in state 8 for the window";
    if (s.steadyWindowValid) {
      detail = Format("%.2f kvar for %.2f kvar: ", s.reactivePower, s.reactivePowerCommand) +
               Format("%.4f %% of rated (limit %.4f %%)", 100.0 * s.reactivePowerError,
                      100.0 * c.steadyReactivePowerTolerance);
    }
    out.push_back({"steady reactive power", ok, detail});
    Quantify(&out.back(), s.steadyWindowValid ? 100.0 * s.reactivePowerError : kNaN,
             100.0 * c.steadyReactivePowerTolerance, "%");
  }
  for (const auto &d : s.disturbances) {
    // The law is held to account where ride-through must act, or did:
    // first on the current measured at the connection...
    if (!d.settledWindow || !(d.expectsRideThrough || d.rideThroughShare >= 0.5)) continue;
    MeasuredReactiveCurrent(c, d, &out);
    // ...then, as diagnostics, on the controller's own reference.
    const bool acted = d.rideThroughShare >= 0.5;
    const std::string absent =
        Format("ride-through active in %.0f %% of the window", 100.0 * d.rideThroughShare);
    if (c.reactiveCurrentTolerance > 0.0) {
      const bool ok = acted && d.reactiveRefError <= c.reactiveCurrentTolerance;
      out.push_back({"controller's reactive current reference in " + d.label, ok,
                     acted ? Format("%.1f A dq for %.1f A dq: %.2f %%", d.reactiveRef,
                                    d.reactiveLaw, 100.0 * d.reactiveRefError)
                           : absent});
      Quantify(&out.back(), acted ? 100.0 * d.reactiveRefError : kNaN,
               100.0 * c.reactiveCurrentTolerance, "%");
    }
    if (c.reactivePowerTolerance > 0.0 && !(acted && !d.reactivePowerComparable)) {
      const bool ok = acted && d.reactivePowerError <= c.reactivePowerTolerance;
      out.push_back({"reactive power against the controller's reference in " + d.label, ok,
                     acted ? Format("%.1f kvar for %.1f kvar: %.2f %% of rated", d.reactivePower,
                                    d.reactivePowerImplied, 100.0 * d.reactivePowerError)
                           : absent});
      Quantify(&out.back(), acted ? 100.0 * d.reactivePowerError : kNaN,
               100.0 * c.reactivePowerTolerance, "%");
    }
  }
  if (c.recoveryTime > 0.0) {
    for (const auto &d : s.disturbances) {
      if (!d.endsChain || d.preActivePower <= 0.05 * 1725.0) continue;
      const bool ok = d.recoveryTime != kNotSeen && d.recoveryTime <= c.recoveryTime;
      out.push_back({"active power recovery after " + d.label, ok,
                     d.recoveryTime != kNotSeen ? Format("%.1f ms (limit %.1f ms)",
                                                         1e3 * d.recoveryTime, 1e3 * c.recoveryTime)
                                                : "not recovered"});
      Quantify(&out.back(), Ms(d.recoveryTime), 1e3 * c.recoveryTime, "ms");
    }
  }
  if (c.activePowerRecovery90 > 0.0) {
    for (const auto &d : s.disturbances) {
      if (!d.endsChain || d.preActivePower <= 0.05 * 1725.0) continue;
      const bool ok =
          d.activePowerRecovery90 != kNotSeen && d.activePowerRecovery90 <= c.activePowerRecovery90;
      out.push_back({"active power back to 90 % after " + d.label, ok,
                     d.activePowerRecovery90 != kNotSeen
                         ? Format("%.1f ms (limit %.1f ms)", 1e3 * d.activePowerRecovery90,
                                  1e3 * c.activePowerRecovery90)
                         : "never"});
      Quantify(&out.back(), Ms(d.activePowerRecovery90), 1e3 * c.activePowerRecovery90, "ms");
    }
  }
  ActivePowerImport(c, s, &out);
  if (c.peakCurrentLimit > 0.0) {
    const bool ok = s.peakConverterCurrent <= c.peakCurrentLimit;
    out.push_back({"peak converter current", ok,
                   Format("%.0f A peak, %.2f pu (limit %.0f A peak)", s.peakConverterCurrent,
                          s.peakConverterCurrent / s.ratedCurrentPeak, c.peakCurrentLimit) +
                       SeenFrom(s)});
    Quantify(&out.back(), s.peakConverterCurrent, c.peakCurrentLimit, "A peak");
  }
  if (c.noPoleSlip) {
    constexpr double kHalfTurn = 3.141592653589793;
    const bool ok = s.frameReadings > 0 && s.frameMaxDeviation < kHalfTurn;
    out.push_back({"no pole slip of the phase-locked loop", ok,
                   s.frameReadings > 0
                       ? Format("frame at most %.1f deg from its first reading against the grid "
                                "(slip at 180 deg)",
                                s.frameMaxDeviation * 57.29577951308232)
                       : "the controller's frame was never readable (no grid current control)"});
    Quantify(&out.back(), s.frameReadings > 0 ? s.frameMaxDeviation * 57.29577951308232 : kNaN,
             180.0, "deg");
  }
  if (c.tripFaultWord != 0) {
    const bool inTime = s.firstFaultTime != kNotSeen && s.firstFaultTime >= c.tripAfter &&
                        s.firstFaultTime <= c.tripBefore;
    const bool ok = inTime && s.faultWord == c.tripFaultWord;
    std::string detail = "no trip";
    if (s.firstFaultTime != kNotSeen) {
      detail = Format("at %.3f s (expected %.3f to %.3f s), ", s.firstFaultTime, c.tripAfter,
                      c.tripBefore) +
               "word " + std::to_string(s.faultWord) + " " + FaultWordNames(s.faultWord) +
               " (expected " + std::to_string(c.tripFaultWord) + " " +
               FaultWordNames(c.tripFaultWord) + ")";
    }
    out.push_back({"expected protection trip", ok, detail});
    Quantify(&out.back(), s.firstFaultTime == kNotSeen ? kNaN : s.firstFaultTime, c.tripBefore,
             "s");
  }
  if (c.stayConnectedFor > 0.0) {
    double firstEvent = scenario.duration;
    for (const auto &event : scenario.events) firstEvent = std::min(firstEvent, event.start);
    const double until = firstEvent + c.stayConnectedFor;
    double left = kNotSeen;
    if (s.firstFaultTime != kNotSeen) left = s.firstFaultTime;
    if (s.firstBlockedWhileConnected != kNotSeen &&
        (left == kNotSeen || s.firstBlockedWhileConnected < left)) {
      left = s.firstBlockedWhileConnected;
    }
    const bool ok = s.runningTime != kNotSeen && (left == kNotSeen || left >= until);
    out.push_back({"connected through the envelope's time", ok,
                   left == kNotSeen ? Format("no trip or blocking (required until %.3f s)", until)
                                    : Format("tripped or blocked at %.3f s (required until %.3f s)",
                                             left, until)});
  }
  if (c.judgeUnplannedBehaviour) UnplannedBehaviour(c, s, &out);
  return out;
}

CheckOutcome Outcome(const Scenario &scenario, const std::vector<CriterionResult> &results) {
  bool passed = true;
  for (const auto &r : results) passed = passed && r.passed;
  if (scenario.check.expectedFailure.empty())
    return passed ? CheckOutcome::PASS : CheckOutcome::FAIL;
  return passed ? CheckOutcome::UNEXPECTED_PASS : CheckOutcome::EXPECTED_FAILURE;
}

const char *OutcomeName(CheckOutcome outcome) {
  switch (outcome) {
    case CheckOutcome::PASS: return "PASS";
    case CheckOutcome::FAIL: return "FAIL";
    case CheckOutcome::EXPECTED_FAILURE: return "XFAIL";
    case CheckOutcome::UNEXPECTED_PASS: return "XPASS";
  }
  return "?";
}

}  // namespace tarvelo::sim

#include "run/check_criteria.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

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

// The reactive current measured at the connection against the law: its
// change, its rise and its settling.
void MeasuredReactiveCurrent(const CheckCriteria &c, const DisturbanceFigures &d,
                             std::vector<CriterionResult> *out) {
  if (!d.reactiveCurrentMeasured) return;
  // The controller's reference alone never passes: a scenario that checks it
  // gets the measured current checked too, in the default band.
  double band = c.reactiveCurrentBand;
  if (band <= 0.0 && c.reactiveCurrentTolerance > 0.0) band = kDefaultReactiveCurrentBand;
  if (band > 0.0) {
    const double error = std::fabs(d.reactiveStepPu - d.reactiveLawStepPu);
    const char *what =
        d.reactiveByMagnitude ? "current magnitude (no voltage to refer to)" : "change";
    out->push_back({"reactive current at the connection in " + d.label, error <= band,
                    std::string(what) +
                        Format(" %.3f pu for the law's %.3f pu, off by %.3f pu", d.reactiveStepPu,
                               d.reactiveLawStepPu, error) +
                        Format(" (band %.3f pu of rated current)", band)});
    Quantify(&out->back(), error, band, "pu");
  }
  // Timed only where the law asks for a step worth timing.
  if (std::fabs(d.reactiveLawStepPu) < 0.1) return;
  if (c.reactiveCurrentRiseTime > 0.0) {
    const bool ok =
        d.reactiveRiseTime != kNotSeen && d.reactiveRiseTime <= c.reactiveCurrentRiseTime;
    out->push_back({"reactive current rise time in " + d.label, ok,
                    d.reactiveRiseTime != kNotSeen
                        ? Format("90 %% of the step after %.1f ms (limit %.1f ms)",
                                 1e3 * d.reactiveRiseTime, 1e3 * c.reactiveCurrentRiseTime)
                        : "never reached 90 % of a measurable step"});
    Quantify(&out->back(), Ms(d.reactiveRiseTime), 1e3 * c.reactiveCurrentRiseTime, "ms");
  }
  if (c.reactiveCurrentSettlingTime > 0.0) {
    const bool ok = d.reactiveSettlingTime != kNotSeen &&
                    d.reactiveSettlingTime <= c.reactiveCurrentSettlingTime;
    out->push_back(
        {"reactive current settling in " + d.label, ok,
         d.reactiveSettlingTime != kNotSeen
             ? Format("within %.3f pu after %.1f ms (limit %.1f ms)", c.reactiveCurrentSettlingBand,
                      1e3 * d.reactiveSettlingTime, 1e3 * c.reactiveCurrentSettlingTime)
             : Format("not within %.3f pu of its settled value by the window's end",
                      c.reactiveCurrentSettlingBand)});
    Quantify(&out->back(), Ms(d.reactiveSettlingTime), 1e3 * c.reactiveCurrentSettlingTime, "ms");
  }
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
    out.push_back({"no protection trip", ok, detail});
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
  if (c.peakCurrentLimit > 0.0) {
    const bool ok = s.peakConverterCurrent <= c.peakCurrentLimit;
    out.push_back({"peak converter current", ok,
                   Format("%.0f A peak, %.2f pu (limit %.0f A peak)", s.peakConverterCurrent,
                          s.peakConverterCurrent / s.ratedCurrentPeak, c.peakCurrentLimit)});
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

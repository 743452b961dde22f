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
  r->unit = unit;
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
void MeasuredReactiveCurrent(const CheckCriteria &c, const DisturbanceFigures &d, std::vector<CriterionResult> *out) {
  if (!d.reactive_current_measured) return;
  // The controller's reference alone never passes: a scenario that checks it
  // gets the measured current checked too, in the default band.
  double band = c.reactive_current_band;
  if (band <= 0.0 && c.reactive_current_tolerance > 0.0) band = kDefaultReactiveCurrentBand;
  if (band > 0.0) {
    const double error = std::fabs(d.reactive_step_pu - d.reactive_law_step_pu);
    const char *what = d.reactive_by_magnitude ? "current magnitude (no voltage to refer to)" : "change";
    out->push_back({"reactive current at the connection in " + d.label, error <= band,
                    std::string(what) + Format(" %.3f pu for the law's %.3f pu, off by %.3f pu", d.reactive_step_pu,
                                      d.reactive_law_step_pu, error) +
                        Format(" (band %.3f pu of rated current)", band)});
    Quantify(&out->back(), error, band, "pu");
  }
  // Timed only where the law asks for a step worth timing.
  if (std::fabs(d.reactive_law_step_pu) < 0.1) return;
  if (c.reactive_current_rise_time > 0.0) {
    const bool ok = d.reactive_rise_time != kNotSeen && d.reactive_rise_time <= c.reactive_current_rise_time;
    out->push_back({"reactive current rise time in " + d.label, ok,
                    d.reactive_rise_time != kNotSeen
                        ? Format("90 %% of the step after %.1f ms (limit %.1f ms)", 1e3 * d.reactive_rise_time,
                                 1e3 * c.reactive_current_rise_time)
                        : "never reached 90 % of a measurable step"});
    Quantify(&out->back(), Ms(d.reactive_rise_time), 1e3 * c.reactive_current_rise_time, "ms");
  }
  if (c.reactive_current_settling_time > 0.0) {
    const bool ok = d.reactive_settling_time != kNotSeen && d.reactive_settling_time <= c.reactive_current_settling_time;
    out->push_back({"reactive current settling in " + d.label, ok,
                    d.reactive_settling_time != kNotSeen
                        ? Format("within %.3f pu after %.1f ms (limit %.1f ms)", c.reactive_current_settling_band,
                                 1e3 * d.reactive_settling_time, 1e3 * c.reactive_current_settling_time)
                        : Format("not within %.3f pu of its settled value by the window's end",
                                 c.reactive_current_settling_band)});
    Quantify(&out->back(), Ms(d.reactive_settling_time), 1e3 * c.reactive_current_settling_time, "ms");
  }
}

}  // namespace

std::vector<CriterionResult> EvaluateCriteria(const Scenario &scenario, const RunSummary &s) {
  const CheckCriteria &c = scenario.check;
  std::vector<CriterionResult> out;
  if (c.connected_at_end) {
    const bool ok = s.final_state == 8 && s.final_breaker_closed;
    out.push_back({"connected in state 8 at the end", ok,
                   "inferred state " + std::to_string(s.final_state) + ", breaker " +
                       (s.final_breaker_closed ? "closed" : "open")});
  }
  if (c.no_trip) {
    const bool ok = s.first_fault_time == kNotSeen && s.blocked_while_connected == 0.0;
    std::string detail = "none";
    if (s.first_fault_time != kNotSeen) {
      detail = Format("fault at %.3f s, word %.0f", s.first_fault_time, s.fault_word) + " (" +
               FaultWordNames(s.fault_word) + ")";
    } else if (s.blocked_while_connected > 0.0) {
      detail = Format("blocked %.3f s while connected", s.blocked_while_connected);
    }
    out.push_back({"no protection trip", ok, detail});
  }
  if (c.steady_power_tolerance > 0.0) {
    const bool ok = s.steady_window_valid && s.active_power_error <= c.steady_power_tolerance;
    out.push_back({"steady active power", ok,
                   s.steady_window_valid ? Format("error %.4f %% (limit %.4f %%)", 100.0 * s.active_power_error,
                                                  100.0 * c.steady_power_tolerance)
                                         : "never in state 8 for the window"});
    Quantify(&out.back(), s.steady_window_valid ? 100.0 * s.active_power_error : kNaN, 100.0 * c.steady_power_tolerance, "%");
  }
  if (c.steady_reactive_power_tolerance > 0.0) {
    const bool ok = s.steady_window_valid && s.reactive_power_error <= c.steady_reactive_power_tolerance;
    std::string detail = "never in state 8 for the window";
    if (s.steady_window_valid) {
      detail = Format("%.2f kvar for %.2f kvar: ", s.reactive_power, s.reactive_power_command) +
               Format("%.4f %% of rated (limit %.4f %%)", 100.0 * s.reactive_power_error,
                      100.0 * c.steady_reactive_power_tolerance);
    }
    out.push_back({"steady reactive power", ok, detail});
    Quantify(&out.back(), s.steady_window_valid ? 100.0 * s.reactive_power_error : kNaN, 100.0 * c.steady_reactive_power_tolerance, "%");
  }
  for (const auto &d : s.disturbances) {
    // The law is held to account where ride-through must act, or did:
    // first on the current measured at the connection...
    if (!d.settled_window || !(d.expects_ride_through || d.ride_through_share >= 0.5)) continue;
    MeasuredReactiveCurrent(c, d, &out);
    // ...then, as diagnostics, on the controller's own reference.
    const bool acted = d.ride_through_share >= 0.5;
    const std::string absent = Format("ride-through active in %.0f %% of the window", 100.0 * d.ride_through_share);
    if (c.reactive_current_tolerance > 0.0) {
      const bool ok = acted && d.reactive_ref_error <= c.reactive_current_tolerance;
      out.push_back({"controller's reactive current reference in " + d.label, ok,
                     acted ? Format("%.1f A dq for %.1f A dq: %.2f %%", d.reactive_ref, d.reactive_law,
                                    100.0 * d.reactive_ref_error)
                           : absent});
      Quantify(&out.back(), acted ? 100.0 * d.reactive_ref_error : kNaN, 100.0 * c.reactive_current_tolerance, "%");
    }
    if (c.reactive_power_tolerance > 0.0 && !(acted && !d.reactive_power_comparable)) {
      const bool ok = acted && d.reactive_power_error <= c.reactive_power_tolerance;
      out.push_back({"reactive power against the controller's reference in " + d.label, ok,
                     acted ? Format("%.1f kvar for %.1f kvar: %.2f %% of rated", d.reactive_power, d.reactive_power_implied,
                                    100.0 * d.reactive_power_error)
                           : absent});
      Quantify(&out.back(), acted ? 100.0 * d.reactive_power_error : kNaN, 100.0 * c.reactive_power_tolerance, "%");
    }
  }
  if (c.recovery_time > 0.0) {
    for (const auto &d : s.disturbances) {
      if (!d.ends_chain || d.pre_active_power <= 0.05 * 1725.0) continue;
      const bool ok = d.recovery_time != kNotSeen && d.recovery_time <= c.recovery_time;
      out.push_back({"active power recovery after " + d.label, ok,
                     d.recovery_time != kNotSeen
                         ? Format("%.1f ms (limit %.1f ms)", 1e3 * d.recovery_time, 1e3 * c.recovery_time)
                         : "not recovered"});
      Quantify(&out.back(), Ms(d.recovery_time), 1e3 * c.recovery_time, "ms");
    }
  }
  if (c.active_power_recovery_90 > 0.0) {
    for (const auto &d : s.disturbances) {
      if (!d.ends_chain || d.pre_active_power <= 0.05 * 1725.0) continue;
      const bool ok = d.active_power_recovery_90 != kNotSeen && d.active_power_recovery_90 <= c.active_power_recovery_90;
      out.push_back({"active power back to 90 % after " + d.label, ok,
                     d.active_power_recovery_90 != kNotSeen
                         ? Format("%.1f ms (limit %.1f ms)", 1e3 * d.active_power_recovery_90,
                                  1e3 * c.active_power_recovery_90)
                         : "never"});
      Quantify(&out.back(), Ms(d.active_power_recovery_90), 1e3 * c.active_power_recovery_90, "ms");
    }
  }
  if (c.peak_current_limit > 0.0) {
    const bool ok = s.peak_converter_current <= c.peak_current_limit;
    out.push_back({"peak converter current", ok,
                   Format("%.0f A peak, %.2f pu (limit %.0f A peak)", s.peak_converter_current,
                          s.peak_converter_current / s.rated_current_peak, c.peak_current_limit)});
    Quantify(&out.back(), s.peak_converter_current, c.peak_current_limit, "A peak");
  }
  if (c.no_pole_slip) {
    constexpr double kHalfTurn = 3.141592653589793;
    const bool ok = s.frame_readings > 0 && s.frame_max_deviation < kHalfTurn;
    out.push_back({"no pole slip of the phase-locked loop", ok,
                   s.frame_readings > 0
                       ? Format("frame at most %.1f deg from its first reading against the grid (slip at 180 deg)",
                                s.frame_max_deviation * 57.29577951308232)
                       : "the controller's frame was never readable (no grid current control)"});
    Quantify(&out.back(), s.frame_readings > 0 ? s.frame_max_deviation * 57.29577951308232 : kNaN, 180.0, "deg");
  }
  if (c.trip_fault_word != 0) {
    const bool in_time = s.first_fault_time != kNotSeen && s.first_fault_time >= c.trip_after &&
                         s.first_fault_time <= c.trip_before;
    const bool ok = in_time && s.fault_word == c.trip_fault_word;
    std::string detail = "no trip";
    if (s.first_fault_time != kNotSeen) {
      detail = Format("at %.3f s (expected %.3f to %.3f s), ", s.first_fault_time, c.trip_after, c.trip_before) +
               "word " + std::to_string(s.fault_word) + " " + FaultWordNames(s.fault_word) + " (expected " +
               std::to_string(c.trip_fault_word) + " " + FaultWordNames(c.trip_fault_word) + ")";
    }
    out.push_back({"expected protection trip", ok, detail});
  }
  if (c.stay_connected_for > 0.0) {
    double first_event = scenario.duration;
    for (const auto &event : scenario.events) first_event = std::min(first_event, event.start);
    const double until = first_event + c.stay_connected_for;
    double left = kNotSeen;
    if (s.first_fault_time != kNotSeen) left = s.first_fault_time;
    if (s.first_blocked_while_connected != kNotSeen && (left == kNotSeen || s.first_blocked_while_connected < left)) {
      left = s.first_blocked_while_connected;
    }
    const bool ok = s.running_time != kNotSeen && (left == kNotSeen || left >= until);
    out.push_back({"connected through the envelope's time", ok,
                   left == kNotSeen ? Format("no trip or blocking (required until %.3f s)", until)
                                    : Format("tripped or blocked at %.3f s (required until %.3f s)", left, until)});
  }
  return out;
}

CheckOutcome Outcome(const Scenario &scenario, const std::vector<CriterionResult> &results) {
  bool passed = true;
  for (const auto &r : results) passed = passed && r.passed;
  if (scenario.check.expected_failure.empty()) return passed ? CheckOutcome::kPass : CheckOutcome::kFail;
  return passed ? CheckOutcome::kUnexpectedPass : CheckOutcome::kExpectedFailure;
}

const char *OutcomeName(CheckOutcome outcome) {
  switch (outcome) {
    case CheckOutcome::kPass: return "PASS";
    case CheckOutcome::kFail: return "FAIL";
    case CheckOutcome::kExpectedFailure: return "XFAIL";
    case CheckOutcome::kUnexpectedPass: return "XPASS";
  }
  return "?";
}

}  // namespace tarvelo::sim

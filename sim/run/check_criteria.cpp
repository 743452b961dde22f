#include "run/check_criteria.h"

#include <cstdio>

namespace tarvelo::sim {
namespace {

std::string Format(const char *format, double a, double b = 0.0, double c = 0.0) {
  char text[200];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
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
      detail = Format("fault at %.3f s, word %.0f", s.first_fault_time, s.fault_word);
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
  }
  for (const auto &d : s.disturbances) {
    // The law is held to account where ride-through must act, or did.
    if (!d.settled_window || !(d.expects_ride_through || d.ride_through_share >= 0.5)) continue;
    const bool acted = d.ride_through_share >= 0.5;
    const std::string absent = Format("ride-through active in %.0f %% of the window", 100.0 * d.ride_through_share);
    if (c.reactive_current_tolerance > 0.0) {
      const bool ok = acted && d.reactive_ref_error <= c.reactive_current_tolerance;
      out.push_back({"reactive current in " + d.label, ok,
                     acted ? Format("%.1f A for %.1f A: %.2f %%", d.reactive_ref, d.reactive_law,
                                    100.0 * d.reactive_ref_error)
                           : absent});
    }
    if (c.reactive_power_tolerance > 0.0 && !(acted && !d.reactive_power_comparable)) {
      const bool ok = acted && d.reactive_power_error <= c.reactive_power_tolerance;
      out.push_back({"reactive power in " + d.label, ok,
                     acted ? Format("%.1f kvar for %.1f kvar: %.2f %%", d.reactive_power, d.reactive_power_implied,
                                    100.0 * d.reactive_power_error)
                           : absent});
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
    }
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

#include "report/case_results.h"

#include <cmath>

#include "report/json_text.h"

namespace tarvelo::sim {
namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
// Recovery counts only after events that interrupted real production.
constexpr double kRecoveryPowerShare = 0.05;
constexpr double kRatedPowerKw = 1725.0;
// A dip or a swell states a voltage out of this band (at the grid source or
// the connection; a fault states none and is one). Inside it the reactive
// current's response is no figure of a ride-through, even where a weak
// grid holds the connection below 0.9 pu before the event.
constexpr double kDipToPu = 0.9;
constexpr double kSwellToPu = 1.1;

// An instant that never came is no value at all.
double Instant(double t) { return t == kNotSeen ? NAN : t; }

// The larger of the two, a NaN standing for "none yet".
double Worst(double sofar, double value) {
  return std::isnan(sofar) ? value : std::fmax(sofar, value);
}
double Least(double sofar, double value) {
  return std::isnan(sofar) ? value : std::fmin(sofar, value);
}

}  // namespace

std::vector<CaseKpi> CaseKpis(const StudyCase &run) {
  const RunSummary &s = run.summary;
  double minV = NAN, maxV = NAN, reactiveError = NAN, reactivePower = NAN, recovery = NAN,
         recovery90 = NAN, reactiveRefError = NAN;
  double unrecovered = 0.0;
  for (const auto &d : s.disturbances) {
    if (d.frequencyEvent) continue;
    minV = Least(minV, d.minVoltagePosPu);
    maxV = Worst(maxV, d.maxVoltagePosPu);
    const bool dipOrSwell =
        d.targetPu < 0.0 || d.targetPu <= kDipToPu + 1e-9 || d.targetPu >= kSwellToPu - 1e-9;
    if (d.reactiveCurrentMeasured && dipOrSwell)
      reactiveError = Worst(reactiveError, std::fabs(d.reactiveStepPu - d.reactiveLawStepPu));
    if (d.settledWindow && std::isnan(reactivePower)) reactivePower = d.reactivePower;
    if (d.settledWindow && d.rideThroughShare >= 0.5)
      reactiveRefError = Worst(reactiveRefError, d.reactiveRefError);
    if (d.endsChain && d.preActivePower > kRecoveryPowerShare * kRatedPowerKw) {
      if (d.recoveryTime == kNotSeen)
        unrecovered += 1.0;
      else
        recovery = Worst(recovery, d.recoveryTime);
      if (d.activePowerRecovery90 != kNotSeen)
        recovery90 = Worst(recovery90, d.activePowerRecovery90);
    }
  }
  // Never back within the band has no recovery time: it is counted apart.
  if (unrecovered > 0.0) recovery = NAN;
  const auto &t = run.stateSeconds;
  return {
      {"trip_time", "s", Instant(s.firstFaultTime)},
      // The first trip, counted from the first grid event the run reaches.
      {"trip_delay", "s", Instant(s.firstFaultTime) - run.firstEventTime},
      {"fault_word", "1", static_cast<double>(s.faultWord)},
      {"min_poc_voltage", "pu", minV},
      {"max_poc_voltage", "pu", maxV},
      {"peak_converter_current", "A", s.peakConverterCurrent},
      {"peak_converter_current_pu", "pu", s.peakConverterCurrent / s.ratedCurrentPeak},
      {"peak_grid_current", "A", s.peakGridCurrent},
      {"reactive_current_error", "pu", reactiveError},
      {"reactive_current_ref_error", "1", reactiveRefError},
      {"reactive_power_in_event", "kvar", reactivePower},
      {"active_power_recovery_time", "s", recovery},
      {"active_power_unrecovered", "1", unrecovered},
      {"active_power_recovery_90", "s", recovery90},
      {"connect_time", "s", Instant(s.connectTime)},
      {"running_time", "s", Instant(s.runningTime)},
      {"steady_active_power", "kW", s.steadyWindowValid ? s.activePower : NAN},
      {"steady_active_power_error", "1", s.steadyWindowValid ? s.activePowerError : NAN},
      {"steady_reactive_power", "kvar", s.steadyWindowValid ? s.reactivePower : NAN},
      {"blocked_while_connected", "s", s.blockedWhileConnected},
      {"frame_max_deviation", "deg",
       s.frameReadings > 0 ? s.frameMaxDeviation * kDegreesPerRadian : NAN},
      {"peak_modulation", "pu", s.peakModulation},
      {"clipping_fraction", "1", s.clippingFraction},
      {"final_state", "1", static_cast<double>(s.finalState)},
      {"time_in_state_0", "s", t[0]},
      {"time_in_state_6", "s", t[6]},
      {"time_in_state_7", "s", t[7]},
      {"time_in_state_8", "s", t[8]},
      {"time_in_state_9", "s", t[9]},
  };
}

std::string StudyCriterionName(const CriterionResult &c, const RunSummary &s) {
  for (std::size_t k = 0; k < s.disturbances.size(); ++k) {
    const std::string &label = s.disturbances[k].label;
    if (c.name.size() > label.size() &&
        c.name.compare(c.name.size() - label.size(), label.size(), label) == 0) {
      return c.name.substr(0, c.name.size() - label.size()) + "event " + std::to_string(k + 1);
    }
  }
  return c.name;
}

std::string CaseResultsJson(const Scenario &scenario, const StudyCase &run) {
  std::string json = "{\"scenario\": " + JsonString(scenario.name);
  json += ", \"duration\": " + JsonNumber(scenario.duration);
  json += ", \"steps\": " + std::to_string(run.steps);
  json += ", \"start\": {\"steady\": " + std::string(run.start.steady ? "true" : "false") +
          ", \"time\": " + JsonNumber(run.start.time) +
          ", \"cache_hit\": " + (run.start.cacheHit ? "true" : "false") + "}";
  json += ", \"outcome\": " + JsonString(OutcomeName(run.outcome));
  json += ", \"kpis\": [";
  bool first = true;
  for (const CaseKpi &k : CaseKpis(run)) {
    json += std::string(first ? "" : ", ") + "[" + JsonString(k.name) + ", " + JsonString(k.unit) +
            ", " + JsonNumber(k.value) + "]";
    first = false;
  }
  json += "], \"criteria\": [";
  first = true;
  for (const auto &c : run.criteria) {
    // A criterion the run could not judge is never a pass: it counts as not
    // passed and says why, marked not assessable.
    const bool passed = c.assessable && c.passed;
    const std::string detail = c.assessable ? c.detail : "not assessable: " + c.detail;
    json += std::string(first ? "" : ", ") +
            "{\"name\": " + JsonString(StudyCriterionName(c, run.summary)) +
            ", \"passed\": " + (passed ? "true" : "false") +
            ", \"assessable\": " + (c.assessable ? "true" : "false") +
            ", \"value\": " + JsonNumber(c.value) + ", \"limit\": " + JsonNumber(c.limit) +
            ", \"unit\": " + JsonString(c.unit) + ", \"detail\": " + JsonString(detail) + "}";
    first = false;
  }
  json += "], \"summary_text\": " +
          JsonString((run.fromSteady ? DescribeRunStart(run.start) + "\n" : std::string()) +
                     FormatSummary(run.summary)) +
          "}";
  return json;
}

}  // namespace tarvelo::sim

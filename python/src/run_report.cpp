#include "run_report.h"

#include "report/json_text.h"

namespace tarvelo::python {
namespace {

using sim::JsonNumber;
using sim::JsonString;

// Builds one JSON object of values and a parallel one of their units.
struct Fields {
  std::string values = "{";
  std::string units = "{";

  void Raw(const char *key, const std::string &value, const char *unit) {
    if (values.size() > 1) values += ", ";
    values += JsonString(key) + ": " + value;
    if (unit == nullptr) return;
    if (units.size() > 1) units += ", ";
    units += JsonString(key) + ": " + JsonString(unit);
  }
  void Number(const char *key, double value, const char *unit) {
    Raw(key, JsonNumber(value), unit);
  }
  void Flag(const char *key, bool value) { Raw(key, value ? "true" : "false", "1"); }
  void Integer(const char *key, int value) { Raw(key, std::to_string(value), "1"); }
  void Text(const char *key, const std::string &value) { Raw(key, JsonString(value), nullptr); }
  std::string Values() const { return values + "}"; }
  std::string Units() const { return units + "}"; }
};

// Every field of the summary is listed below, by name, with its unit. A
// field added to RunSummary or DisturbanceFigures almost always changes its
// size and stops the build here until it is listed too (the Python summary
// would silently lack it otherwise).
#if defined(__x86_64__) && defined(__GLIBCXX__)
static_assert(sizeof(sim::DisturbanceFigures) == 392,
              "list the new DisturbanceFigures field below");
static_assert(sizeof(sim::RunSummary) == 456, "list the new RunSummary field below");
#endif

// Spans of time as [[from, to], ...], s.
std::string Spans(const std::vector<sim::TimeSpan> &spans) {
  std::string text = "[";
  for (const auto &span : spans) {
    if (text.size() > 1) text += ", ";
    // Appended piece by piece: GCC 12 wrongly warns (-Wrestrict) on
    // prepending a C string to a temporary.
    text += '[';
    text += JsonNumber(span.from);
    text += ", ";
    text += JsonNumber(span.to);
    text += ']';
  }
  return text + "]";
}

// Units follow run_summary.h; instants that never came are -1 (kNotSeen).
Fields DisturbanceFields(const sim::DisturbanceFigures &d) {
  Fields f;
  f.Text("label", d.label);
  f.Number("start", d.start, "s");
  f.Number("end", d.end, "s");
  f.Number("min_voltage_pu", d.minVoltagePu, "pu");
  f.Number("max_voltage_pu", d.maxVoltagePu, "pu");
  f.Flag("ride_through_seen", d.rideThroughSeen);
  f.Flag("expects_ride_through", d.expectsRideThrough);
  f.Flag("frequency_event", d.frequencyEvent);
  f.Flag("settled_window", d.settledWindow);
  f.Number("ride_through_share", d.rideThroughShare, "1");
  f.Number("reactive_ref", d.reactiveRef, "A");
  f.Number("reactive_law", d.reactiveLaw, "A");
  f.Number("reactive_ref_error", d.reactiveRefError, "1");
  f.Number("reactive_power", d.reactivePower, "kvar");
  f.Number("reactive_power_implied", d.reactivePowerImplied, "kvar");
  f.Number("reactive_power_error", d.reactivePowerError, "1");
  f.Flag("reactive_power_comparable", d.reactivePowerComparable);
  f.Number("pre_active_power", d.preActivePower, "kW");
  f.Flag("ends_chain", d.endsChain);
  f.Number("recovery_time", d.recoveryTime, "s");
  f.Number("peak_converter_current", d.peakConverterCurrent, "A");
  f.Number("min_voltage_pos_pu", d.minVoltagePosPu, "pu");
  f.Number("max_voltage_pos_pu", d.maxVoltagePosPu, "pu");
  f.Number("min_frequency", d.minFrequency, "Hz");
  f.Number("max_frequency", d.maxFrequency, "Hz");
  f.Number("trip_time", d.tripTime, "s");
  f.Flag("tripped_before", d.trippedBefore);
  f.Number("after_trip_min_voltage_pu", d.afterTripMinVoltagePu, "pu");
  f.Number("after_trip_max_voltage_pu", d.afterTripMaxVoltagePu, "pu");
  f.Flag("reactive_current_measured", d.reactiveCurrentMeasured);
  f.Raw("ride_through_spans", Spans(d.rideThroughSpans), "s");
  f.Flag("reactive_assessable", d.reactiveAssessable);
  f.Number("reactive_window_min_voltage_pu", d.reactiveWindowMinVoltagePu, "pu");
  f.Flag("reactive_step_within_band", d.reactiveStepWithinBand);
  f.Number("reactive_current_pre_pu", d.reactiveCurrentPrePu, "pu");
  f.Number("reactive_current_pu", d.reactiveCurrentPu, "pu");
  f.Number("reactive_step_pu", d.reactiveStepPu, "pu");
  f.Number("reactive_law_step_pu", d.reactiveLawStepPu, "pu");
  f.Number("reactive_rise_time", d.reactiveRiseTime, "s");
  f.Number("reactive_settling_time", d.reactiveSettlingTime, "s");
  f.Number("active_power_recovery_90", d.activePowerRecovery90, "s");
  // -1: no voltage stated (a fault given by its resistance).
  f.Number("target_pu", d.targetPu, "pu");
  f.Flag("target_at_connection", d.targetAtConnection);
  f.Flag("no_load_known", d.noLoadKnown);
  f.Number("no_load_pu", d.noLoadPu, "pu");
  f.Number("no_load_phase_jump", d.noLoadPhaseJump, "rad");
  f.Number("min_active_power", d.minActivePower, "kW");
  f.Number("min_active_power_time", d.minActivePowerTime, "s");
  return f;
}

Fields SummaryFields(const sim::RunSummary &r) {
  Fields f;
  f.Text("scenario", r.scenario);
  f.Number("duration", r.duration, "s");
  f.Number("start_time", r.startTime, "s");
  f.Number("run_command_time", r.runCommandTime, "s");
  f.Number("modulation_start", r.modulationStart, "s");
  f.Number("connect_time", r.connectTime, "s");
  f.Number("running_time", r.runningTime, "s");
  f.Number("sync_duration", r.syncDuration, "s");
  f.Number("connection_mismatch", r.connectionMismatch, "pu");
  f.Flag("oscillating_at_connection", r.oscillatingAtConnection);
  f.Number("connection_peak_current", r.connectionPeakCurrent, "A");
  f.Flag("steady_window_valid", r.steadyWindowValid);
  f.Number("steady_from", r.steadyFrom, "s");
  f.Number("steady_to", r.steadyTo, "s");
  f.Number("active_power_command", r.activePowerCommand, "kW");
  f.Number("active_power", r.activePower, "kW");
  f.Number("active_power_error", r.activePowerError, "1");
  f.Number("reactive_power_command", r.reactivePowerCommand, "kvar");
  f.Number("reactive_power", r.reactivePower, "kvar");
  f.Number("reactive_power_error", r.reactivePowerError, "1");
  f.Flag("reactive_power_comparable", r.reactivePowerComparable);
  std::string list = "[";
  for (const auto &d : r.disturbances)
    list += (list.size() > 1 ? ", " : "") + DisturbanceFields(d).Values();
  f.Raw("disturbances", list + "]", nullptr);
  f.Number("recovery_band", r.recoveryBand, "1");
  f.Number("first_fault_time", r.firstFaultTime, "s");
  f.Integer("fault_word", r.faultWord);
  f.Number("voltage_pu_at_fault", r.voltagePuAtFault, "pu");
  f.Number("first_blocked_while_connected", r.firstBlockedWhileConnected, "s");
  f.Number("blocked_while_connected", r.blockedWhileConnected, "s");
  f.Number("peak_converter_current", r.peakConverterCurrent, "A");
  f.Number("peak_grid_current", r.peakGridCurrent, "A");
  f.Number("peak_breaker_current", r.peakBreakerCurrent, "A");
  f.Number("rated_current_peak", r.ratedCurrentPeak, "A");
  f.Integer("frame_readings", static_cast<int>(r.frameReadings));
  f.Number("frame_max_deviation", r.frameMaxDeviation, "rad");
  f.Number("frame_deviation_time", r.frameDeviationTime, "s");
  f.Number("peak_modulation", r.peakModulation, "pu");
  f.Number("clipping_fraction", r.clippingFraction, "1");
  f.Integer("final_state", r.finalState);
  f.Flag("final_breaker_closed", r.finalBreakerClosed);
  f.Number("rated_power", r.ratedPowerKw, "kW");
  f.Raw("ride_through_spans", Spans(r.rideThroughSpans), "s");
  f.Raw("unplanned_ride_through", Spans(r.unplannedRideThrough), "s");
  f.Number("unplanned_trip_time", r.unplannedTripTime, "s");
  f.Raw("quiet_stretches", Spans(r.quietStretches), "s");
  std::string oscillations = "[";
  for (const auto &o : r.oscillations) {
    Fields g;
    g.Text("quantity", o.quantity);
    g.Number("from", o.from, "s");
    g.Number("to", o.to, "s");
    g.Integer("half_cycles", o.halfCycles);
    g.Number("amplitude", o.amplitude, "pu");
    g.Number("last_amplitude", o.lastAmplitude, "pu");
    g.Number("frequency", o.frequency, "Hz");
    g.Number("damping_ratio", o.dampingRatio, "1");
    oscillations += (oscillations.size() > 1 ? ", " : "") + g.Values();
  }
  // Units of each oscillation's fields: amplitude in pu of nominal voltage
  // or rated power, by its quantity.
  f.Raw("oscillations", oscillations + "]", nullptr);
  return f;
}

}  // namespace

std::string RunReportJson(const RunReport &report) {
  std::string names, units, descriptions, labels;
  for (const auto *column : report.columns) {
    if (!names.empty()) {
      names += ", ";
      units += ", ";
      descriptions += ", ";
      labels += ", ";
    }
    names += JsonString(column->name);
    units += JsonString(column->unit);
    descriptions += JsonString(column->description);
    labels += JsonString(column->label);
  }
  std::string criteria;
  for (const auto &c : report.criteria) {
    if (!criteria.empty()) criteria += ", ";
    criteria += "{\"name\": ";
    criteria += JsonString(c.name);
    // A criterion the run could not judge is never a pass.
    criteria += c.assessable && c.passed ? ", \"passed\": true" : ", \"passed\": false";
    criteria += c.assessable ? ", \"assessable\": true" : ", \"assessable\": false";
    criteria += ", \"value\": " + JsonNumber(c.value) + ", \"limit\": " + JsonNumber(c.limit) +
                ", \"unit\": " + JsonString(c.unit);
    criteria += ", \"detail\": ";
    criteria += JsonString(c.assessable ? c.detail : "not assessable: " + c.detail);
    criteria += "}";
  }
  const Fields summary = SummaryFields(report.summary);
  std::string out = "{\"columns\": [";
  out += names;
  out += "], \"units\": [";
  out += units;
  out += "], \"descriptions\": [";
  out += descriptions;
  out += "], \"labels\": [";
  out += labels;
  out += "], \"rows\": " + std::to_string(report.rows);
  out += ", \"steps\": " + std::to_string(report.steps);
  out += ", \"wall_seconds\": " + JsonNumber(report.wallSeconds);
  out += ", \"summary\": " + summary.Values();
  out += ", \"summary_units\": " + summary.Units();
  out += ", \"disturbance_units\": " + DisturbanceFields(sim::DisturbanceFigures{}).Units();
  out += ", \"summary_text\": " + JsonString(sim::FormatSummary(report.summary));
  out += ", \"criteria\": [";
  out += criteria;
  out += "], \"outcome\": " + JsonString(report.outcome);
  if (!report.codeVerdicts.empty()) out += ", \"code_verdicts\": " + report.codeVerdicts;
  out += "}";
  return out;
}

}  // namespace tarvelo::python

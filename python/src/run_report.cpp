#include "run_report.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tarvelo::python {
namespace {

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
static_assert(sizeof(sim::DisturbanceFigures) == 296,
              "list the new DisturbanceFigures field below");
static_assert(sizeof(sim::RunSummary) == 336, "list the new RunSummary field below");
#endif

// Units follow run_summary.h; instants that never came are -1 (kNotSeen).
Fields DisturbanceFields(const sim::DisturbanceFigures &d) {
  Fields f;
  f.Text("label", d.label);
  f.Number("start", d.start, "s");
  f.Number("end", d.end, "s");
  f.Number("min_voltage_pu", d.min_voltage_pu, "pu");
  f.Number("max_voltage_pu", d.max_voltage_pu, "pu");
  f.Flag("ride_through_seen", d.ride_through_seen);
  f.Flag("expects_ride_through", d.expects_ride_through);
  f.Flag("frequency_event", d.frequency_event);
  f.Flag("settled_window", d.settled_window);
  f.Number("ride_through_share", d.ride_through_share, "1");
  f.Number("reactive_ref", d.reactive_ref, "A");
  f.Number("reactive_law", d.reactive_law, "A");
  f.Number("reactive_ref_error", d.reactive_ref_error, "1");
  f.Number("reactive_power", d.reactive_power, "kvar");
  f.Number("reactive_power_implied", d.reactive_power_implied, "kvar");
  f.Number("reactive_power_error", d.reactive_power_error, "1");
  f.Flag("reactive_power_comparable", d.reactive_power_comparable);
  f.Number("pre_active_power", d.pre_active_power, "kW");
  f.Flag("ends_chain", d.ends_chain);
  f.Number("recovery_time", d.recovery_time, "s");
  f.Number("peak_converter_current", d.peak_converter_current, "A");
  f.Number("min_voltage_pos_pu", d.min_voltage_pos_pu, "pu");
  f.Number("max_voltage_pos_pu", d.max_voltage_pos_pu, "pu");
  f.Number("min_frequency", d.min_frequency, "Hz");
  f.Number("max_frequency", d.max_frequency, "Hz");
  f.Number("trip_time", d.trip_time, "s");
  f.Flag("tripped_before", d.tripped_before);
  f.Number("after_trip_min_voltage_pu", d.after_trip_min_voltage_pu, "pu");
  f.Number("after_trip_max_voltage_pu", d.after_trip_max_voltage_pu, "pu");
  f.Flag("reactive_current_measured", d.reactive_current_measured);
  f.Flag("reactive_by_magnitude", d.reactive_by_magnitude);
  f.Number("reactive_current_pre_pu", d.reactive_current_pre_pu, "pu");
  f.Number("reactive_current_pu", d.reactive_current_pu, "pu");
  f.Number("reactive_step_pu", d.reactive_step_pu, "pu");
  f.Number("reactive_law_step_pu", d.reactive_law_step_pu, "pu");
  f.Number("reactive_rise_time", d.reactive_rise_time, "s");
  f.Number("reactive_settling_time", d.reactive_settling_time, "s");
  f.Number("active_power_recovery_90", d.active_power_recovery_90, "s");
  return f;
}

Fields SummaryFields(const sim::RunSummary &r) {
  Fields f;
  f.Text("scenario", r.scenario);
  f.Number("duration", r.duration, "s");
  f.Number("run_command_time", r.run_command_time, "s");
  f.Number("modulation_start", r.modulation_start, "s");
  f.Number("connect_time", r.connect_time, "s");
  f.Number("running_time", r.running_time, "s");
  f.Number("sync_duration", r.sync_duration, "s");
  f.Number("connection_mismatch", r.connection_mismatch, "pu");
  f.Flag("oscillating_at_connection", r.oscillating_at_connection);
  f.Number("connection_peak_current", r.connection_peak_current, "A");
  f.Flag("steady_window_valid", r.steady_window_valid);
  f.Number("steady_from", r.steady_from, "s");
  f.Number("steady_to", r.steady_to, "s");
  f.Number("active_power_command", r.active_power_command, "kW");
  f.Number("active_power", r.active_power, "kW");
  f.Number("active_power_error", r.active_power_error, "1");
  f.Number("reactive_power_command", r.reactive_power_command, "kvar");
  f.Number("reactive_power", r.reactive_power, "kvar");
  f.Number("reactive_power_error", r.reactive_power_error, "1");
  f.Flag("reactive_power_comparable", r.reactive_power_comparable);
  std::string list = "[";
  for (const auto &d : r.disturbances)
    list += (list.size() > 1 ? ", " : "") + DisturbanceFields(d).Values();
  f.Raw("disturbances", list + "]", nullptr);
  f.Number("recovery_band", r.recovery_band, "1");
  f.Number("first_fault_time", r.first_fault_time, "s");
  f.Integer("fault_word", r.fault_word);
  f.Number("voltage_pu_at_fault", r.voltage_pu_at_fault, "pu");
  f.Number("first_blocked_while_connected", r.first_blocked_while_connected, "s");
  f.Number("blocked_while_connected", r.blocked_while_connected, "s");
  f.Number("peak_converter_current", r.peak_converter_current, "A");
  f.Number("peak_grid_current", r.peak_grid_current, "A");
  f.Number("peak_breaker_current", r.peak_breaker_current, "A");
  f.Number("rated_current_peak", r.rated_current_peak, "A");
  f.Integer("frame_readings", static_cast<int>(r.frame_readings));
  f.Number("frame_max_deviation", r.frame_max_deviation, "rad");
  f.Number("frame_deviation_time", r.frame_deviation_time, "s");
  f.Number("peak_modulation", r.peak_modulation, "pu");
  f.Number("clipping_fraction", r.clipping_fraction, "1");
  f.Integer("final_state", r.final_state);
  f.Flag("final_breaker_closed", r.final_breaker_closed);
  return f;
}

}  // namespace

std::string JsonNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0.0 ? "-Infinity" : "Infinity";
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string JsonString(const std::string &text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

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
    criteria += c.passed ? ", \"passed\": true" : ", \"passed\": false";
    criteria += ", \"detail\": ";
    criteria += JsonString(c.detail);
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
  out += ", \"wall_seconds\": " + JsonNumber(report.wall_seconds);
  out += ", \"summary\": " + summary.Values();
  out += ", \"summary_units\": " + summary.Units();
  out += ", \"disturbance_units\": " + DisturbanceFields(sim::DisturbanceFigures{}).Units();
  out += ", \"summary_text\": " + JsonString(sim::FormatSummary(report.summary));
  out += ", \"criteria\": [";
  out += criteria;
  out += "], \"outcome\": " + JsonString(report.outcome);
  out += "}";
  return out;
}

}  // namespace tarvelo::python

#include "run/run_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "run/reactive_law.h"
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
constexpr double kComparableVoltage = 0.1;  // pu: lowest mean voltage at which reactive power is compared
constexpr double kCurrentBase = 2500.0;     // A dq: the controller's current base, 1 pu of rated current
constexpr double kAngleVoltage = 0.05;      // pu: below it the voltage's angle is not a reference
constexpr double kStepForTiming = 0.1;      // pu: smallest reactive current step whose rise is timed

double PeakOf(const Phases &x) {
  return std::max({std::fabs(x[0]), std::fabs(x[1]), std::fabs(x[2])});
}

// Index of the first sample at or after `time`.
std::size_t IndexAt(const std::vector<Sample> &s, double time) {
  return static_cast<std::size_t>(
      std::lower_bound(s.begin(), s.end(), time, [](const Sample &a, double t) { return a.time < t; }) - s.begin());
}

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
  return std::fabs(reference) > 0.0 ? std::fabs(value - reference) / std::fabs(reference) : std::fabs(value);
}

std::string EventLabel(const GridEvent &e) {
  char text[160];
  switch (e.kind) {
    case GridEventKind::kVoltage: {
      std::string phases;
      for (int k = 0; k < 3; ++k) {
        if (e.phases[k]) phases += static_cast<char>('a' + k);
      }
      std::snprintf(text, sizeof text, "%s to %.3g pu on %s", e.magnitude < 1.0 ? "sag" : "swell", e.magnitude,
                    phases.c_str());
      break;
    }
    case GridEventKind::kVoltageRamp:
      std::snprintf(text, sizeof text, "voltage ramp %.3g to %.3g pu", e.from, e.to);
      break;
    case GridEventKind::kPhaseToPhase:
      std::snprintf(text, sizeof text, "phase-to-phase fault, %.3g pu retained", e.magnitude);
      break;
    case GridEventKind::kLossOfVoltage:
      std::snprintf(text, sizeof text, "loss of voltage");
      break;
    case GridEventKind::kFrequencyStep:
      std::snprintf(text, sizeof text, "frequency step to %.4g Hz", e.to);
      break;
    case GridEventKind::kFrequencyRamp:
      std::snprintf(text, sizeof text, "frequency ramp %.4g to %.4g Hz", e.from, e.to);
      break;
    case GridEventKind::kFault:
      std::snprintf(text, sizeof text, "three-phase fault at the connection, %.3g ohm", e.resistance);
      break;
  }
  return text;
}

bool IsVoltageDisturbance(const GridEvent &e) {
  return e.kind != GridEventKind::kFrequencyStep && e.kind != GridEventKind::kFrequencyRamp;
}

// Whether the source event alone takes the voltage outside the
// ride-through entry levels (0.83 and 1.1 pu).
bool ExpectsRideThrough(const GridEvent &e) {
  switch (e.kind) {
    case GridEventKind::kVoltage:
      return e.magnitude < 0.83 || e.magnitude > 1.1;
    case GridEventKind::kPhaseToPhase:
      return 0.5 * (1.0 + e.magnitude) < 0.83;  // positive sequence
    case GridEventKind::kLossOfVoltage:
    case GridEventKind::kFault:
      return true;
    default:
      return false;
  }
}

// The reactive current at the point of connection in the disturbance,
// measured on every step, against the law at the measured voltage.
void MeasureReactiveCurrent(const SummaryCollector &c, const Scenario &scenario, double chain_start,
                            double pre_reactive_ref, double from, double to, DisturbanceFigures *d) {
  const auto &s = c.samples;
  const auto &parameters = scenario.controller_parameters;
  long count = 0;
  double iq = 0.0, magnitude = 0.0, voltage = 0.0, law_step = 0.0, law_magnitude = 0.0;
  for (std::size_t i = IndexAt(s, from); i < s.size() && s[i].time < to; ++i) {
    const Sample &x = s[i];
    ++count;
    iq += x.reactive_current_pu;
    magnitude += x.current_pos_pu;
    voltage += x.voltage_pos_pu;
    const double law = ReactiveCurrentLaw(x.voltage_pos_pu, pre_reactive_ref, parameters);
    // The law's dq amperes, delivered negative, as per unit delivered positive.
    law_step += -(law - pre_reactive_ref) / kCurrentBase;
    law_magnitude += std::fabs(law) / kCurrentBase;
  }
  if (count == 0) return;
  d->reactive_current_measured = true;
  d->reactive_by_magnitude = voltage / count < kAngleVoltage;
  d->reactive_current_pre_pu =
      Mean(s, chain_start - kPreWindow, chain_start, [](const Sample &x) { return x.reactive_current_pu; });
  const double pre = d->reactive_by_magnitude ? 0.0 : d->reactive_current_pre_pu;
  auto value = [&](const Sample &x) { return d->reactive_by_magnitude ? x.current_pos_pu : x.reactive_current_pu; };
  d->reactive_current_pu = (d->reactive_by_magnitude ? magnitude : iq) / count;
  d->reactive_step_pu = d->reactive_current_pu - pre;
  d->reactive_law_step_pu = (d->reactive_by_magnitude ? law_magnitude : law_step) / count;
  if (std::fabs(d->reactive_law_step_pu) < kStepForTiming || std::fabs(d->reactive_step_pu) < 0.5 * kStepForTiming) {
    return;
  }
  // Rise: from the start of the event to 90 % of the measured step.
  for (std::size_t i = IndexAt(s, d->start); i < s.size() && s[i].time < to; ++i) {
    if ((value(s[i]) - pre) / d->reactive_step_pu >= 0.9) {
      d->reactive_rise_time = s[i].time - d->start;
      break;
    }
  }
  // Settling: from the start until the value stays within the band of its
  // settled mean to the window's end.
  const double band = scenario.check.reactive_current_settling_band;
  if (band > 0.0) {
    double last_outside = d->start - kStep;
    bool inside_at_end = false;
    for (std::size_t i = IndexAt(s, d->start); i < s.size() && s[i].time < to; ++i) {
      inside_at_end = std::fabs(value(s[i]) - d->reactive_current_pu) <= band;
      if (!inside_at_end) last_outside = s[i].time;
    }
    if (inside_at_end) d->reactive_settling_time = last_outside + kStep - d->start;
  }
}

DisturbanceFigures Disturbance(const SummaryCollector &c, const Scenario &scenario, const GridEvent &event,
                               double chain_start, bool ends_chain, double first_fault_time) {
  const auto &s = c.samples;
  DisturbanceFigures d;
  d.label = EventLabel(event);
  d.start = event.start;
  d.end = std::min(EventEnd(event), scenario.duration);
  d.expects_ride_through = ExpectsRideThrough(event);
  d.frequency_event = !IsVoltageDisturbance(event);
  d.ends_chain = ends_chain;
  d.min_voltage_pu = d.min_voltage_pos_pu = d.min_frequency = 1e9;
  d.max_voltage_pu = d.max_voltage_pos_pu = d.max_frequency = -1e9;
  // A trip inside the event: what follows it is the blocked bridge's doing.
  d.tripped_before = first_fault_time != kNotSeen && first_fault_time < d.start;
  if (first_fault_time != kNotSeen && first_fault_time >= d.start && first_fault_time < d.end) {
    d.trip_time = first_fault_time;
    d.after_trip_min_voltage_pu = 1e9;
    d.after_trip_max_voltage_pu = -1e9;
  }
  for (std::size_t i = IndexAt(s, d.start); i < s.size() && s[i].time < d.end; ++i) {
    const Sample &x = s[i];
    if (d.trip_time != kNotSeen && x.time >= d.trip_time) {
      d.after_trip_min_voltage_pu = std::min(d.after_trip_min_voltage_pu, x.voltage_pu);
      d.after_trip_max_voltage_pu = std::max(d.after_trip_max_voltage_pu, x.voltage_pu);
      continue;
    }
    d.min_voltage_pu = std::min(d.min_voltage_pu, x.voltage_pu);
    d.max_voltage_pu = std::max(d.max_voltage_pu, x.voltage_pu);
    d.min_voltage_pos_pu = std::min<double>(d.min_voltage_pos_pu, x.voltage_pos_pu);
    d.max_voltage_pos_pu = std::max<double>(d.max_voltage_pos_pu, x.voltage_pos_pu);
    d.min_frequency = std::min<double>(d.min_frequency, x.frequency);
    d.max_frequency = std::max<double>(d.max_frequency, x.frequency);
    d.ride_through_seen = d.ride_through_seen || x.ride_through != 0;
    d.peak_converter_current = std::max(d.peak_converter_current, x.peak_converter_current);
  }
  const double pre_reactive_ref =
      Mean(s, chain_start - kPreWindow, chain_start, [](const Sample &x) { return x.reactive_ref; });
  d.pre_active_power = Mean(s, chain_start - kPreWindow, chain_start, [](const Sample &x) { return x.active_power; });

  const double from = d.start + kSettleAfterStart;
  const double to = d.end - kSettleBeforeEnd;
  d.settled_window = IsVoltageDisturbance(event) && to - from > 0.01;
  if (d.settled_window) MeasureReactiveCurrent(c, scenario, chain_start, pre_reactive_ref, from, to, &d);
  if (d.settled_window) {
    const auto &parameters = scenario.controller_parameters;
    long window = 0;
    long active = 0;
    double ref = 0.0, law = 0.0, q = 0.0, q_implied = 0.0, voltage_pu = 0.0;
    for (std::size_t i = IndexAt(s, from); i < s.size() && s[i].time < to; ++i) {
      const Sample &x = s[i];
      ++window;
      if (!(x.ride_through && x.state == 8 && !x.blocked)) continue;
      ++active;
      ref += x.reactive_ref;
      voltage_pu += x.voltage_pu;
      law += ReactiveCurrentLaw(x.voltage_pu, pre_reactive_ref, parameters);
      q += x.reactive_power;
      // The reference current is the inductor's; the filter capacitor adds
      // omega C V^2 of its own at the point of connection.
      q_implied += (-x.voltage_ll * x.reactive_ref + c.omega_c * x.voltage_ll * x.voltage_ll) * 1e-3;
    }
    d.ride_through_share = window > 0 ? static_cast<double>(active) / window : 0.0;
    if (active > 0) {
      d.reactive_ref = ref / active;
      d.reactive_law = law / active;
      d.reactive_ref_error = Relative(d.reactive_ref, d.reactive_law);
      d.reactive_power = q / active;
      d.reactive_power_implied = q_implied / active;
      // In per unit of the rated power, as grid codes state reactive
      // tolerances: relative to a small implied value (a shallow dip asks for
      // little) the filter capacitor's own share would read as a large error.
      d.reactive_power_error = std::fabs(d.reactive_power - d.reactive_power_implied) / (c.rated_power * 1e-3);
      // A bolted fault leaves next to no voltage: both figures are then a
      // few kvar and their ratio says nothing.
      d.reactive_power_comparable = voltage_pu / active >= kComparableVoltage;
    }
  }

  // Active power back to 90 % of its value before the chain, measured.
  if (ends_chain && d.pre_active_power > 0.05 * c.rated_power * 1e-3) {
    for (std::size_t i = IndexAt(s, d.end); i < s.size(); ++i) {
      if (s[i].active_power >= 0.9 * d.pre_active_power) {
        d.active_power_recovery_90 = s[i].time - d.end;
        break;
      }
    }
  }

  // Recovery, once the chain is over: from its end, the first instant
  // after which P stays within the band for kRecoveryHold (or to the end).
  const double band = scenario.check.recovery_band * std::fabs(d.pre_active_power);
  if (ends_chain && std::fabs(d.pre_active_power) > 0.05 * c.rated_power * 1e-3) {
    double candidate = kNotSeen;
    for (std::size_t i = IndexAt(s, d.end); i < s.size(); ++i) {
      const bool inside = std::fabs(s[i].active_power - d.pre_active_power) <= band;
      if (!inside) {
        candidate = kNotSeen;
        continue;
      }
      if (candidate == kNotSeen) candidate = s[i].time;
      if (s[i].time - candidate >= kRecoveryHold || i + 1 == s.size()) {
        d.recovery_time = candidate - d.end;
        break;
      }
    }
  }
  return d;
}

}  // namespace

void StartSummary(SummaryCollector *c, const Scenario &scenario) {
  c->samples.clear();
  c->samples.reserve(static_cast<std::size_t>(scenario.duration / 50e-6) + 2);
  c->omega_c = kTwoPi * scenario.plant.grid_frequency * scenario.plant.filter_capacitance;
  c->rated_power = scenario.plant.rated_power;
  c->nominal_phase_peak = scenario.plant.grid_voltage * std::sqrt(2.0 / 3.0);
  c->rated_current_peak = scenario.plant.rated_power / (std::sqrt(3.0) * scenario.plant.grid_voltage) * std::sqrt(2.0);
}

void CollectStep(SummaryCollector *c, const StepRecord &r) {
  const AlphaBeta grid = ToAlphaBeta(r.plant.grid_voltage);
  const AlphaBeta converter = ToAlphaBeta(r.plant.converter_voltage);
  Sample x{};
  x.time = r.time;
  // Powers, voltage and currents as the meter at the point of connection
  // reads them (fundamental, one-cycle window).
  x.active_power = r.poc.active_power * 1e-3;
  x.reactive_power = r.poc.reactive_power * 1e-3;
  // Line-to-line RMS of the positive sequence.
  x.voltage_ll = r.poc.voltage_pos_pu * c->nominal_phase_peak * 1.224744871391589;  // sqrt(3/2)
  x.voltage_pos_pu = static_cast<float>(r.poc.voltage_pos_pu);
  x.current_pos_pu = static_cast<float>(r.poc.current_pos_pu);
  x.reactive_current_pu = static_cast<float>(r.poc.reactive_current_pu);
  x.frequency = static_cast<float>(r.poc.frequency);
  x.frame_offset = static_cast<float>(r.frame_offset);
  x.frame_observed = r.frame_observed;
  x.peak_breaker_current = static_cast<float>(PeakOf(r.plant.breaker_current));
  x.mismatch = std::hypot(grid.alpha - converter.alpha, grid.beta - converter.beta) / c->nominal_phase_peak;
  x.voltage_pu = r.outputs[8];
  x.reactive_ref = r.outputs[9];
  x.peak_converter_current = PeakOf(r.plant.converter_current);
  x.peak_grid_current = PeakOf(r.plant.grid_impedance_current);
  x.peak_modulation = std::max({std::fabs(r.outputs[0]), std::fabs(r.outputs[1]), std::fabs(r.outputs[2])});
  x.state = static_cast<signed char>(r.state);
  x.connect = r.outputs[3] != 0.0;
  x.blocked = r.plant.bridge_blocked;
  x.ride_through = r.outputs[6] != 0.0;
  x.fault = r.outputs[10] != 0.0;
  x.breaker = r.plant.breaker_closed;
  x.run = std::trunc(r.commands.run) != 0.0;
  x.fault_word = static_cast<int>(r.outputs[7]);
  c->samples.push_back(x);
}

RunSummary Summarise(const SummaryCollector &c, const Scenario &scenario) {
  const auto &s = c.samples;
  RunSummary out;
  out.scenario = scenario.name;
  out.duration = scenario.duration;
  out.recovery_band = scenario.check.recovery_band;
  out.rated_current_peak = c.rated_current_peak;
  long running_steps = 0;
  bool frame_seen = false;
  double frame_reference = 0.0;
  long clipped_steps = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const Sample &x = s[i];
    if (out.run_command_time == kNotSeen && x.run) out.run_command_time = x.time;
    if (out.modulation_start == kNotSeen && x.state == 6) out.modulation_start = x.time;
    if (out.connect_time == kNotSeen && x.connect) out.connect_time = x.time;
    if (out.running_time == kNotSeen && x.state == 8) out.running_time = x.time;
    if (out.first_fault_time == kNotSeen && x.fault) {
      out.first_fault_time = x.time;
      out.fault_word = x.fault_word;
      out.voltage_pu_at_fault = x.voltage_pu;
    }
    if (x.connect && x.blocked) {
      if (out.first_blocked_while_connected == kNotSeen) out.first_blocked_while_connected = x.time;
      out.blocked_while_connected += kStep;
    }
    if (x.frame_observed) {
      if (!frame_seen) frame_reference = x.frame_offset;
      frame_seen = true;
      ++out.frame_readings;
      const double deviation = std::fabs(x.frame_offset - frame_reference);
      if (deviation > out.frame_max_deviation) {
        out.frame_max_deviation = deviation;
        out.frame_deviation_time = x.time;
      }
    }
    out.peak_converter_current = std::max(out.peak_converter_current, x.peak_converter_current);
    out.peak_grid_current = std::max(out.peak_grid_current, x.peak_grid_current);
    out.peak_breaker_current = std::max<double>(out.peak_breaker_current, x.peak_breaker_current);
    out.peak_modulation = std::max(out.peak_modulation, x.peak_modulation);
    if (x.state == 8 && !x.blocked) {
      ++running_steps;
      if (x.peak_modulation >= 1.0) ++clipped_steps;
    }
  }
  if (!s.empty()) {
    out.final_state = s.back().state;
    out.final_breaker_closed = s.back().breaker;
  }
  out.clipping_fraction = running_steps > 0 ? static_cast<double>(clipped_steps) / running_steps : 0.0;

  if (out.connect_time != kNotSeen) {
    if (out.modulation_start != kNotSeen) out.sync_duration = out.connect_time - out.modulation_start;
    const double mean_square = Mean(s, out.connect_time - 0.1, out.connect_time,
                                    [](const Sample &x) { return x.mismatch * x.mismatch; });
    out.connection_mismatch = std::sqrt(mean_square);
    out.oscillating_at_connection = out.connection_mismatch > kOscillationLimit;
    for (std::size_t i = IndexAt(s, out.connect_time); i < s.size() && s[i].time < out.connect_time + 0.1; ++i) {
      out.connection_peak_current = std::max<double>(out.connection_peak_current, s[i].peak_breaker_current);
    }
  }

  // Steady state: the scenario's window, else the half second before the
  // first event (or before the end).
  double to = scenario.duration;
  for (const auto &event : scenario.events) to = std::min(to, event.start);
  double from = to - 0.5;
  if (scenario.steady_from >= 0.0) {
    from = scenario.steady_from;
    to = scenario.steady_to;
  }
  out.steady_from = from;
  out.steady_to = to;
  // Valid only if the converter runs, connected and modulating, throughout.
  out.steady_window_valid = out.running_time != kNotSeen && from >= out.running_time && to <= scenario.duration;
  for (std::size_t i = IndexAt(s, from); out.steady_window_valid && i < s.size() && s[i].time < to; ++i) {
    out.steady_window_valid = s[i].state == 8 && !s[i].blocked;
  }
  if (out.steady_window_valid) {
    const double rated_kw = c.rated_power * 1e-3;
    const HostCommands commands = CommandsAt(scenario, from);
    out.active_power_command = commands.active_power * 1725.0;
    out.reactive_power_command = commands.reactive_power * 1725.0;
    out.active_power = Mean(s, from, to, [](const Sample &x) { return x.active_power; });
    out.reactive_power = Mean(s, from, to, [](const Sample &x) { return x.reactive_power; });
    out.active_power_error = out.active_power_command != 0.0
                                 ? Relative(out.active_power, out.active_power_command)
                                 : std::fabs(out.active_power) / rated_kw;
    out.reactive_power_error = std::fabs(out.reactive_power - out.reactive_power_command) / rated_kw;
  }

  // Events that start where (or before) the previous one ends form a chain:
  // one ride-through, measured against what came before its first event.
  std::vector<GridEvent> events = scenario.events;
  std::stable_sort(events.begin(), events.end(), [](const GridEvent &a, const GridEvent &b) { return a.start < b.start; });
  double chain_start = 0.0;
  double chain_end = -1.0;
  for (std::size_t k = 0; k < events.size(); ++k) {
    const GridEvent &event = events[k];
    if (event.start >= scenario.duration) continue;
    if (event.start > chain_end + 1e-9) chain_start = event.start;
    chain_end = std::max(chain_end, EventEnd(event));
    const bool last = k + 1 == events.size() || events[k + 1].start > chain_end + 1e-9;
    out.disturbances.push_back(Disturbance(c, scenario, event, chain_start, last, out.first_fault_time));
  }
  return out;
}

std::string FormatSummary(const RunSummary &r) {
  const double recovery_band = r.recovery_band;
  std::ostringstream o;
  char line[256];
  auto put = [&](const char *format, auto... values) {
    std::snprintf(line, sizeof line, format, values...);
    o << line << '\n';
  };
  auto instant = [&](const char *what, double t) {
    if (t == kNotSeen) {
      put("%-44s never", what);
    } else {
      put("%-44s %.3f s", what, t);
    }
  };
  put("scenario: %s (%.3f s simulated)", r.scenario.c_str(), r.duration);
  o << "\nsequence\n";
  instant("  run command", r.run_command_time);
  instant("  voltage control starts (inferred state 6)", r.modulation_start);
  instant("  connect command (30 ms after synchronism)", r.connect_time);
  instant("  grid current control (inferred state 8)", r.running_time);
  if (r.sync_duration != kNotSeen) put("  %-42s %.3f s", "voltage control to connect command", r.sync_duration);
  if (r.connect_time != kNotSeen) {
    put("  %-42s %.4f pu RMS%s", "converter-grid voltage mismatch before", r.connection_mismatch,
        r.oscillating_at_connection ? "  << OSCILLATING at connection" : "");
    put("  %-42s %.0f A peak", "peak breaker current, 100 ms after closing", r.connection_peak_current);
  }
  o << "\nsteady state\n";
  if (r.steady_window_valid) {
    put("  window                                     %.3f to %.3f s", r.steady_from, r.steady_to);
    put("  active power                               %.2f kW for %.2f kW commanded: error %.4f %%", r.active_power,
        r.active_power_command, 100.0 * r.active_power_error);
    put("  reactive power                             %.2f kvar for %.2f kvar commanded: error %.4f %% of rated",
        r.reactive_power, r.reactive_power_command, 100.0 * r.reactive_power_error);
  } else {
    put("  not running throughout the window %.3f to %.3f s", r.steady_from, r.steady_to);
  }
  const double base = r.rated_current_peak;
  const double first_fault_time = r.first_fault_time;
  for (const auto &d : r.disturbances) {
    o << "\ndisturbance: " << d.label << '\n';
    const double until = d.trip_time != kNotSeen ? d.trip_time : d.end;
    put("  from %.3f to %.3f s%s", d.start, d.end, d.trip_time != kNotSeen ? " (protection trip inside it)" : "");
    put("  %-42s %.3f to %.3f pu (controller's voltage_pu %.3f to %.3f), %.3f to %.3f s", "positive-sequence voltage",
        d.min_voltage_pos_pu, d.max_voltage_pos_pu, d.min_voltage_pu, d.max_voltage_pu, d.start, until);
    if (d.min_frequency <= d.max_frequency && (d.frequency_event || d.max_frequency - d.min_frequency > 0.05)) {
      put("  %-42s %.3f to %.3f Hz", "frequency at the connection", d.min_frequency, d.max_frequency);
    }
    if (d.trip_time != kNotSeen) {
      put("  after the protection trip at %.3f s (bridge blocked by protection, not by this event):", d.trip_time);
      put("    controller's voltage_pu %.3f to %.3f", d.after_trip_min_voltage_pu, d.after_trip_max_voltage_pu);
    }
    if (d.tripped_before) {
      put("  (the protection tripped at %.3f s, before this event: these are the figures of a tripped converter)",
          first_fault_time);
    }
    put("  ride-through %s", d.ride_through_seen ? "active" : "not active");
    if (d.reactive_current_measured) {
      put("  at the connection over %.3f to %.3f s (boost decayed), pu of rated current, delivered positive:",
          d.start + kSettleAfterStart, d.end - kSettleBeforeEnd);
      if (d.reactive_by_magnitude) {
        put("    positive-sequence current %.3f pu for the law's %.3f pu (voltage below %.2f pu: magnitude only)",
            d.reactive_step_pu, d.reactive_law_step_pu, kAngleVoltage);
      } else {
        put("    reactive current %.3f pu (%.3f pu before): change %.3f pu for the law's %.3f pu",
            d.reactive_current_pu, d.reactive_current_pre_pu, d.reactive_step_pu, d.reactive_law_step_pu);
      }
      if (d.reactive_rise_time != kNotSeen) put("    rise to 90 %% of the step %.1f ms", 1e3 * d.reactive_rise_time);
      if (d.reactive_settling_time != kNotSeen) {
        put("    settled within its band %.1f ms after the start", 1e3 * d.reactive_settling_time);
      }
    }
    if (d.settled_window && d.ride_through_share > 0.0) {
      put("  controller (diagnostic), in ride-through for %.0f %% of that window, A dq (base 2500 A):",
          100.0 * d.ride_through_share);
      put("    reactive current reference %.1f A dq, law %.1f A dq: error %.2f %%", d.reactive_ref, d.reactive_law,
          100.0 * d.reactive_ref_error);
      if (d.reactive_power_comparable) {
        put("    reactive power at connection %.1f kvar, implied by the reference %.1f kvar: error %.2f %% of rated",
            d.reactive_power, d.reactive_power_implied, 100.0 * d.reactive_power_error);
      } else {
        put("    reactive power at connection %.1f kvar, implied by the reference %.1f kvar: too small to compare",
            d.reactive_power, d.reactive_power_implied);
      }
    }
    put("  peak converter current %.0f A peak (%.2f pu); active power before %.1f kW", d.peak_converter_current,
        d.peak_converter_current / base, d.pre_active_power);
    if (!d.ends_chain) {
      put("  (followed at once by the next event: recovery measured after the last one)");
    } else if (d.recovery_time != kNotSeen) {
      put("  active power back to 90 %% %.1f ms, within %.0f %% of its value before %.1f ms after the end",
          1e3 * d.active_power_recovery_90, 100.0 * recovery_band, 1e3 * d.recovery_time);
    } else if (std::fabs(d.pre_active_power) > 0.0) {
      if (d.active_power_recovery_90 != kNotSeen) {
        put("  active power back to 90 %% %.1f ms after the end", 1e3 * d.active_power_recovery_90);
      }
      put("  active power not back within %.0f %% of its value before by the end of the run", 100.0 * recovery_band);
    }
  }
  o << "\nprotection and limits\n";
  if (r.first_fault_time == kNotSeen && r.first_blocked_while_connected != kNotSeen) {
    // The mode masks the fault word, but the bridge stopped while connected.
    put("  protection trip                            none in the fault word (masked in this mode), but the "
        "bridge blocked while connected from %.3f s", r.first_blocked_while_connected);
  } else if (r.first_fault_time == kNotSeen) {
    put("  protection trips                           none");
  } else {
    put("  protection trip                            at %.3f s, fault word %d (%s), voltage_pu %.4f",
        r.first_fault_time, r.fault_word, FaultWordNames(r.fault_word).c_str(), r.voltage_pu_at_fault);
  }
  put("  blocked while connected                    %.3f s", r.blocked_while_connected);
  put("  peak converter current (filter inductor)   %.0f A peak, %.2f pu of %.0f A", r.peak_converter_current,
      r.peak_converter_current / base, base);
  put("  peak breaker current                       %.0f A peak, %.2f pu", r.peak_breaker_current,
      r.peak_breaker_current / base);
  put("  peak grid impedance current                %.0f A peak, %.2f pu", r.peak_grid_current,
      r.peak_grid_current / base);
  if (r.frame_readings > 0) {
    put("  controller frame against the grid          at most %.1f deg from its first reading (at %.3f s)",
        r.frame_max_deviation * 57.29577951308232, r.frame_deviation_time);
  } else {
    put("  controller frame against the grid          never readable");
  }
  put("  peak modulation reference                  %.4f", r.peak_modulation);
  put("  clipping (reference at +-1) in state 8     %.2f %% of steps", 100.0 * r.clipping_fraction);
  put("  final inferred state                       %d, breaker %s", r.final_state,
      r.final_breaker_closed ? "closed" : "open");
  return o.str();
}

}  // namespace tarvelo::sim

#include "report/report_series.h"

#include <algorithm>
#include <cmath>

#include "report/json_text.h"
#include "run/reactive_law.h"

namespace tarvelo::sim {
namespace {

constexpr double kCurrentBase = 2500.0;  // A dq: 1 pu of rated current
constexpr double kPreWindow = 0.1;       // s before an event: the law's reference point
constexpr double kMeterWindow = 0.02;    // s, the meter's one cycle at 50 Hz

enum Key {
  VOLTAGE_POS,
  VOLTAGE_NEG,
  VOLTAGE_CONTROLLER,
  ACTIVE_POWER,
  REACTIVE_POWER,
  REACTIVE_CURRENT,
  REACTIVE_LAW,
  CONVERTER_CURRENT,
  MODULATION,
  STATE,
  FAULT_WORD,
  FREQUENCY,
  SOURCE_FREQUENCY,
  KEY_COUNT
};

const std::vector<std::string> kKeys = {
    "voltage_pos",      "voltage_neg",  "voltage_controller", "active_power", "reactive_power",
    "reactive_current", "reactive_law", "converter_current",  "modulation",   "state",
    "fault_word",       "frequency",    "source_frequency"};

bool IsFrequencyEvent(const GridEvent &e) {
  return e.kind == GridEventKind::FREQUENCY_STEP || e.kind == GridEventKind::FREQUENCY_RAMP;
}

std::string Trace(const char *key, const char *label, bool dashed = false) {
  return std::string("{\"key\":") + JsonString(key) + ",\"label\":" + JsonString(label) +
         (dashed ? ",\"dashed\":true" : "") + "}";
}

std::string Panel(const std::string &title, const char *shortName, const char *unit,
                  const std::vector<std::string> &traces, const std::string &extra = "") {
  std::string out = "{\"title\":" + JsonString(title) + ",\"short\":" + JsonString(shortName) +
                    ",\"unit\":" + JsonString(unit) + ",\"traces\":[";
  for (std::size_t k = 0; k < traces.size(); ++k) (out += (k ? "," : "")) += traces[k];
  return out + "]" + extra + "}";
}

std::string Panels(const ReportSeries &s) {
  const Scenario &scenario = *s.scenario;
  std::vector<std::string> panels;
  panels.push_back(
      Panel("Voltage at the point of connection", "voltage", "pu",
            {Trace("voltage_pos", "positive sequence [pu]"),
             Trace("voltage_neg", "negative sequence [pu]"),
             Trace("voltage_controller", "controller's measurement, out 8 [pu]", true)},
            ",\"range\":[0,1.2],\"note\":\"one-cycle fundamental, pu of 690 V\""));
  panels.push_back(Panel(
      "Active and reactive power through the breaker into the point of connection", "power",
      "kW, kvar",
      {Trace("active_power", "P exported [kW]"), Trace("reactive_power", "Q delivered [kvar]")}));
  panels.push_back(
      Panel("Reactive current against the ride-through law", "reactive current", "pu",
            {Trace("reactive_current", "measured, positive sequence [pu]"),
             Trace("reactive_law", "law at the measured voltage [pu]", true)},
            ",\"note\":\"pu of rated current, delivered positive; the law is drawn during voltage "
            "events, from the current before them\""));
  std::string limit;
  if (scenario.check.peakCurrentLimit > 0.0) {
    limit = ",\"lines\":[{\"value\":" + JsonNumber(scenario.check.peakCurrentLimit) +
            ",\"label\":\"peak current limit\"}]";
  }
  panels.push_back(Panel(
      "Converter current", "current", "A peak",
      {Trace("converter_current", "filter inductor current, space-vector amplitude [A peak]")},
      ",\"note\":\"phase-peak amperes; 2041 A peak is rated current\"" + limit));
  panels.push_back(Panel(
      "Modulation", "modulation", "pu",
      {Trace("modulation", "amplitude of the phase references (space vector) [pu]")},
      ",\"note\":\"pu of half the DC link; 1 is a sinusoidal reference touching the DC rails\","
      "\"lines\":[{\"value\":1,\"label\":\"amplitude 1\"}]"));
  panels.push_back(Panel(
      "Controller state and fault word", "state", "1",
      {Trace("state", "inferred state"), Trace("fault_word", "fault word, out 7")},
      ",\"step\":true,\"note\":\"state 6 synchronising, 7 connecting, 8 running, 9 fault; fault "
      "word bits 8 over-voltage, 16 under-voltage, 32 over-frequency, 64 under-frequency\""));
  if (s.frequencyEvents) {
    panels.push_back(Panel("Frequency", "frequency", "Hz",
                           {Trace("frequency", "at the point of connection [Hz]"),
                            Trace("source_frequency", "grid source [Hz]", true)}));
  }
  std::string out = "[";
  for (std::size_t k = 0; k < panels.size(); ++k) (out += (k ? "," : "")) += panels[k];
  return out + "]";
}

}  // namespace

const std::vector<std::string> &ReportSeriesKeys() { return kKeys; }

bool MeasuredEventVoltage(const ReportSeries &series, double start, double *low, double *high) {
  for (const auto &x : series.extremes) {
    if (std::fabs(x.start - start) < 1e-9 && x.count > 0) {
      *low = x.low;
      *high = x.high;
      return true;
    }
  }
  return false;
}

bool MeasuredEventVoltages(const ReportSeries &series, double start, EventVoltages *v) {
  for (const auto &x : series.extremes) {
    if (std::fabs(x.start - start) < 1e-9 && x.count > 0) {
      *v = {x.low, x.high, x.lowPhase, x.highPhase, x.lowLine, x.highLine};
      return true;
    }
  }
  return false;
}

std::vector<ReportWindow> EventWindows(const Scenario &scenario) {
  std::vector<ReportWindow> windows;
  auto add = [&](const std::string &label, double from, double to) {
    from = std::max(0.0, from);
    to = std::min(scenario.duration, to);
    if (to > from) windows.push_back({label, from, to});
  };
  std::vector<GridEvent> events = scenario.events;
  std::stable_sort(events.begin(), events.end(),
                   [](const GridEvent &a, const GridEvent &b) { return a.start < b.start; });
  int number = 0;
  for (const GridEvent &e : events) {
    if (e.start >= scenario.duration) continue;
    ++number;
    const double end = std::min(EventEnd(e), scenario.duration);
    const std::string name = "event " + std::to_string(number);
    if (end - e.start <= 0.5) {
      add(name, e.start - 0.05, end + 0.25);
    } else {
      add(name + ", start", e.start - 0.05, e.start + 0.3);
      if (end < scenario.duration) add(name + ", end", end - 0.05, end + 0.3);
    }
  }
  return windows;
}

void StartReportSeries(ReportSeries *s, const Scenario &scenario, int buckets, int zoomBuckets) {
  *s = ReportSeries{};
  s->scenario = &scenario;
  StartBuckets(&s->whole, 0.0, scenario.duration, buckets, KEY_COUNT);
  s->windows = EventWindows(scenario);
  for (const auto &w : s->windows) {
    s->zooms.emplace_back();
    StartBuckets(&s->zooms.back(), w.from, w.to, zoomBuckets, KEY_COUNT);
  }
  std::vector<GridEvent> events = scenario.events;
  std::stable_sort(events.begin(), events.end(),
                   [](const GridEvent &a, const GridEvent &b) { return a.start < b.start; });
  for (const GridEvent &e : events) {
    if (e.start >= scenario.duration) continue;
    ReportSeries::EventExtremes x;
    x.start = e.start;
    x.end = std::min(EventEnd(e), scenario.duration);
    // Short events are measured from their start, longer ones once the
    // meter's window has left what came before.
    x.from = x.end - e.start > 2.0 * kMeterWindow ? e.start + kMeterWindow : e.start;
    s->extremes.push_back(x);
    if (IsFrequencyEvent(e)) {
      s->frequencyEvents = true;
      continue;
    }
    const double end = EventEnd(e);
    if (!s->lawWindows.empty() && e.start <= s->lawWindows.back().end + 1e-9) {
      s->lawWindows.back().end =
          std::max(s->lawWindows.back().end, end);  // a chain: one reference point
      continue;
    }
    ReportSeries::LawWindow w;
    w.start = e.start;
    w.end = end;
    w.preFrom = e.start - kPreWindow;
    s->lawWindows.push_back(w);
  }
  s->values.assign(KEY_COUNT, NAN);
}

void CollectReportStep(ReportSeries *s, const StepRecord &r) {
  double *v = s->values.data();
  v[VOLTAGE_POS] = r.poc.voltagePosPu;
  v[VOLTAGE_NEG] = r.poc.voltageNegPu;
  v[VOLTAGE_CONTROLLER] = r.outputs[8];
  v[ACTIVE_POWER] = r.poc.activePower * 1e-3;
  v[REACTIVE_POWER] = r.poc.reactivePower * 1e-3;
  v[REACTIVE_CURRENT] = r.poc.reactiveCurrentPu;
  v[REACTIVE_LAW] = NAN;
  for (auto &w : s->lawWindows) {
    if (r.time >= w.preFrom && r.time < w.start) {
      w.refSum += r.outputs[9];
      w.iqSum += r.poc.reactiveCurrentPu;
      ++w.count;
    } else if (r.time >= w.start && r.time < w.end && w.count > 0) {
      const double preRef = w.refSum / w.count;
      const double law =
          ReactiveCurrentLaw(r.poc.voltagePosPu, preRef, s->scenario->controllerParameters);
      // The law's dq amperes, delivered negative, as a change in per unit
      // delivered positive, on top of the measured current before.
      v[REACTIVE_LAW] = w.iqSum / w.count - (law - preRef) / kCurrentBase;
    }
  }
  for (auto &x : s->extremes) {
    if (r.time < x.from || r.time >= x.end || r.state == 9)
      continue;  // a trip ends the measurement
    const double u = r.poc.voltagePosPu;
    const double lineBase = s->scenario->plant.gridVoltage;
    const double phaseBase = lineBase / std::sqrt(3.0);
    double phaseLow = INFINITY, phaseHigh = 0.0, lineLow = INFINITY, lineHigh = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double phase = std::sqrt(r.poc.voltageMeanSquare[k]) / phaseBase;
      const double line = std::sqrt(r.poc.lineVoltageMeanSquare[k]) / lineBase;
      phaseLow = std::min(phaseLow, phase);
      phaseHigh = std::max(phaseHigh, phase);
      lineLow = std::min(lineLow, line);
      lineHigh = std::max(lineHigh, line);
    }
    if (x.count++ == 0) {
      x.low = x.high = u;
      x.lowPhase = phaseLow;
      x.highPhase = phaseHigh;
      x.lowLine = lineLow;
      x.highLine = lineHigh;
    } else {
      x.low = std::min(x.low, u);
      x.high = std::max(x.high, u);
      x.lowPhase = std::min(x.lowPhase, phaseLow);
      x.highPhase = std::max(x.highPhase, phaseHigh);
      x.lowLine = std::min(x.lowLine, lineLow);
      x.highLine = std::max(x.highLine, lineHigh);
    }
  }
  // Space-vector amplitudes: for balanced phases, the phase peak.
  const auto &i = r.plant.converterCurrent;
  v[CONVERTER_CURRENT] = std::sqrt((2.0 / 3.0) * (i[0] * i[0] + i[1] * i[1] + i[2] * i[2]));
  const double ma = r.outputs[0], mb = r.outputs[1], mc = r.outputs[2];
  const double zero = (ma + mb + mc) / 3.0;  // common mode: no line voltage
  v[MODULATION] = std::sqrt((2.0 / 3.0) * ((ma - zero) * (ma - zero) + (mb - zero) * (mb - zero) +
                                           (mc - zero) * (mc - zero)));
  v[STATE] = r.state;
  v[FAULT_WORD] = r.outputs[7];
  v[FREQUENCY] = s->frequencyEvents ? r.poc.frequency : NAN;
  v[SOURCE_FREQUENCY] = s->frequencyEvents ? r.plant.frequency : NAN;
  AddSample(&s->whole, r.time, v);
  for (std::size_t k = 0; k < s->windows.size(); ++k) {
    if (r.time >= s->windows[k].from && r.time <= s->windows[k].to)
      AddSample(&s->zooms[k], r.time, v);
  }
}

std::string ReportSeriesJson(const ReportSeries &s) {
  std::string out =
      "\"series\":" + BucketsJson(s.whole, kKeys) + ",\"panels\":" + Panels(s) + ",\"zooms\":[";
  for (std::size_t k = 0; k < s.windows.size(); ++k) {
    const auto &w = s.windows[k];
    (out += (k ? "," : "")) += std::string("{\"label\":") + JsonString(w.label) +
                               ",\"from\":" + JsonNumber(w.from) + ",\"to\":" + JsonNumber(w.to) +
                               ",\"series\":" + BucketsJson(s.zooms[k], kKeys) + "}";
  }
  return out + "]";
}

}  // namespace tarvelo::sim

#include "report/scenario_results.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gridcode/grid_code_reader.h"
#include "report/json_text.h"
#include "tarvelo/fault_bits.h"

namespace tarvelo::sim {
namespace {

std::string Curve(const EnvelopeCurve &curve) {
  std::string out = "[";
  for (std::size_t k = 0; k < curve.size(); ++k) {
    out += (k ? ",[" : "[") + JsonNumber(curve[k].time) + "," + JsonNumber(curve[k].value) + "]";
  }
  return out + "]";
}

std::string EnvelopeJson(const Envelope &e) {
  std::string out = "{";
  const std::pair<const char *, const EnvelopeCurve *> curves[] = {
      {"low", &e.low}, {"high", &e.high}, {"trip_low", &e.tripLow}, {"trip_high", &e.tripHigh}};
  bool first = true;
  for (const auto &[key, curve] : curves) {
    if (curve->empty()) continue;
    (out += (first ? "" : ",")) += JsonString(key) + ":" + Curve(*curve);
    first = false;
  }
  return out + "}";
}

std::string Format(const char *format, double a, double b = 0.0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

std::string DurationText(double seconds) {
  return seconds < 1.0 ? Format("%.0f ms", seconds * 1e3) : Format("%.3g s", seconds);
}

double *CriterionMember(CheckCriteria *c, const std::string &key) {
  if (key == "reactive_current_band") return &c->reactiveCurrentBand;
  if (key == "reactive_current_rise_time") return &c->reactiveCurrentRiseTime;
  if (key == "reactive_current_settling_time") return &c->reactiveCurrentSettlingTime;
  if (key == "reactive_current_settling_band") return &c->reactiveCurrentSettlingBand;
  if (key == "active_power_recovery_90") return &c->activePowerRecovery90;
  if (key == "recovery_time") return &c->recoveryTime;
  if (key == "recovery_band") return &c->recoveryBand;
  return nullptr;
}

// The stated and no-load voltages of a voltage point, where known.
std::string PointVoltagesJson(const TestedPoint &p) {
  std::string out;
  if (p.frequency) return out;
  if (p.targetPu >= 0.0) {
    out += ",\"target_pu\":" + JsonNumber(p.targetPu) +
           ",\"target_location\":" + JsonString(p.targetAtConnection ? "connection" : "source");
  }
  if (p.noLoadPu >= 0.0) out += ",\"no_load_pu\":" + JsonNumber(p.noLoadPu);
  return out;
}

}  // namespace

std::vector<TestedPoint> TestedPoints(const Scenario &scenario, const RunSummary &summary,
                                      const std::vector<GridCode> &codes,
                                      const ReportSeries *series) {
  std::vector<GridEvent> events = scenario.events;
  std::stable_sort(events.begin(), events.end(),
                   [](const GridEvent &a, const GridEvent &b) { return a.start < b.start; });
  std::vector<TestedPoint> points;
  double chainStart = 0.0, chainEnd = -1.0;
  for (const GridEvent &e : events) {
    if (e.start >= scenario.duration) continue;
    if (e.start > chainEnd + 1e-9) chainStart = e.start;
    const double end = std::min(EventEnd(e), scenario.duration);
    chainEnd = std::max(chainEnd, end);
    if (e.kind == GridEventKind::VOLTAGE_RAMP) continue;
    TestedPoint p;
    p.frequency =
        e.kind == GridEventKind::FREQUENCY_STEP || e.kind == GridEventKind::FREQUENCY_RAMP;
    p.start = chainStart;
    p.end = end;
    p.duration = end - chainStart;
    if (e.kind == GridEventKind::FREQUENCY_RAMP) {
      p.start = e.start + e.duration;  // the end value, as long as it is held
      if (p.start >= end) continue;
      p.duration = end - p.start;
    }
    const auto d = std::find_if(
        summary.disturbances.begin(), summary.disturbances.end(),
        [&](const DisturbanceFigures &f) { return std::fabs(f.start - e.start) < 1e-9; });
    if (d != summary.disturbances.end()) p.label = d->label;
    if (p.frequency) {
      p.value = p.applied = e.to;
    } else {
      const bool rise = e.kind == GridEventKind::VOLTAGE && e.magnitude > 1.0;
      p.applied = e.kind == GridEventKind::VOLTAGE || e.kind == GridEventKind::PHASE_TO_PHASE
                      ? e.magnitude
                      : 0.0;
      if (e.kind == GridEventKind::VOLTAGE && e.retainedAtConnection >= 0.0)
        p.applied = e.retainedAtConnection;
      if (d != summary.disturbances.end()) {
        p.targetPu = d->targetPu;
        p.targetAtConnection = d->targetAtConnection;
        if (d->noLoadKnown) p.noLoadPu = d->noLoadPu;
      }
      p.value = p.applied;
      double low = 0.0, high = 0.0;
      if (series != nullptr && MeasuredEventVoltage(*series, e.start, &low, &high)) {
        p.value = rise ? high : low;
      } else if (d != summary.disturbances.end()) {
        p.value = rise ? d->maxVoltagePosPu : d->minVoltagePosPu;
      }
    }
    // A return to nominal (the last step of a chain) is no deviation.
    if (p.frequency ? std::fabs(p.value - scenario.plant.gridFrequency) < 1e-9 : p.applied == 1.0)
      continue;
    for (const GridCode &code : codes) {
      if (p.frequency && code.nominalFrequency != scenario.plant.gridFrequency) continue;
      const Envelope &envelope = p.frequency ? code.frequency : code.voltage;
      const double nominal = p.frequency ? code.nominalFrequency : 1.0;
      p.zones.emplace_back(code.name, ClassifyPoint(envelope, nominal, p.value, p.duration));
    }
    points.push_back(p);
  }
  return points;
}

std::vector<CriterionResult> RideThroughCriteria(const std::vector<TestedPoint> &points,
                                                 const RunSummary &summary,
                                                 const std::vector<GridCode> &codes) {
  std::vector<CriterionResult> out;
  for (const TestedPoint &p : points) {
    for (const auto &[name, zone] : p.zones) {
      if (zone != EnvelopeZone::MUST_STAY_CONNECTED) continue;
      const auto code = std::find_if(codes.begin(), codes.end(),
                                     [&name = name](const GridCode &c) { return c.name == name; });
      if (code == codes.end()) continue;
      // Tripped before the deviation ended (during a ramp towards it, or
      // earlier still): not connected through it.
      const bool tripped = summary.firstFaultTime != kNotSeen && summary.firstFaultTime <= p.end;
      CriterionResult r;
      r.name = code->title + ": stay connected, " +
               (p.frequency ? Format("%.2f Hz", p.value) : Format("%.3f pu", p.value)) + " for " +
               DurationText(p.duration);
      r.passed = !tripped;
      r.detail =
          tripped
              ? Format(summary.firstFaultTime < p.start
                           ? "protection trip at %.3f s, before the deviation held (until %.3f s)"
                           : "protection trip at %.3f s, inside the must-stay-connected zone "
                             "(until %.3f s)",
                       summary.firstFaultTime, p.end)
              : Format("no trip from %.3f s to %.3f s", p.start, p.end);
      out.push_back(r);
    }
  }
  return out;
}

void ApplyGridCodeCriteria(const std::vector<GridCode> &codes, CheckCriteria *check) {
  // A scenario that must trip has no recovery or current response to judge.
  if (check->tripFaultWord != 0) return;
  const std::pair<const char *, const char *> bands[] = {
      {"reactive_current_settling_band", "reactive_current_settling_time"},
      {"recovery_band", "recovery_time"}};
  for (const GridCode &code : codes) {
    std::vector<std::string> taken;
    for (const auto &[key, value] : code.criteria) {
      double *member = CriterionMember(check, key);
      const bool isBand = key == "reactive_current_settling_band" || key == "recovery_band";
      if (member == nullptr || isBand || *member >= 0.0) continue;
      *member = value;
      taken.push_back(key);
    }
    for (const auto &[band, criterion] : bands) {
      if (std::find(taken.begin(), taken.end(), criterion) == taken.end()) continue;
      for (const auto &[key, value] : code.criteria) {
        if (key == band) *CriterionMember(check, key) = value;
      }
    }
  }
}

std::string ScenarioResultJson(const ScenarioResultFacts &f) {
  const Scenario &s = *f.scenario;
  std::string out =
      "{\"name\":" + JsonString(s.name) + ",\"description\":" + JsonString(s.description) +
      ",\"origin\":" + JsonString(s.origin) + ",\"duration\":" + JsonNumber(s.duration) +
      ",\"wall_seconds\":" + JsonNumber(f.wallSeconds) + ",\"outcome\":" + JsonString(f.outcome) +
      ",\"expected_failure\":" + JsonString(s.check.expectedFailure) + ",\"errors\":[";
  for (std::size_t k = 0; k < f.errors.size(); ++k)
    (out += (k ? "," : "")) += JsonString(f.errors[k]);
  out += "]";
  if (!f.powerQuality.empty()) out += ",\"power_quality\":" + JsonString(f.powerQuality);
  out += ",\"parameters\":" + JsonNumbers(std::vector<double>(s.controllerParameters.begin(),
                                                              s.controllerParameters.end()));
  out += ",\"criteria\":[";
  for (std::size_t k = 0; k < f.criteria.size(); ++k) {
    const auto &c = f.criteria[k];
    (out += (k ? "," : "")) += std::string("{\"name\":") + JsonString(c.name) +
                               ",\"passed\":" + (c.passed ? "true" : "false") +
                               ",\"detail\":" + JsonString(c.detail);
    if (!c.unit.empty()) {
      out += ",\"value\":" + JsonNumber(c.value) + ",\"limit\":" + JsonNumber(c.limit) +
             ",\"unit\":" + JsonString(c.unit);
    }
    out += "}";
  }
  out += "],\"events\":[";
  std::vector<GridEvent> events = s.events;
  std::stable_sort(events.begin(), events.end(),
                   [](const GridEvent &a, const GridEvent &b) { return a.start < b.start; });
  bool first = true;
  for (const GridEvent &e : events) {
    if (e.start >= s.duration) continue;
    std::string label = "event at " + Format("%.3f s", e.start);
    if (f.summary != nullptr) {
      for (const auto &d : f.summary->disturbances) {
        if (std::fabs(d.start - e.start) < 1e-9) label = d.label;
      }
    }
    (out += (first ? "" : ",")) +=
        std::string("{\"label\":") + JsonString(label) + ",\"start\":" + JsonNumber(e.start) +
        ",\"end\":" + JsonNumber(std::min(EventEnd(e), s.duration)) + "}";
    first = false;
  }
  out += "],\"trip\":";
  if (f.summary != nullptr && f.summary->firstFaultTime != kNotSeen) {
    out += "{\"time\":" + JsonNumber(f.summary->firstFaultTime) +
           ",\"fault_word\":" + std::to_string(f.summary->faultWord) +
           ",\"fault_names\":" + JsonString(FaultWordNames(f.summary->faultWord)) + "}";
  } else {
    out += "null";
  }
  out += ",\"points\":[";
  for (std::size_t k = 0; k < f.points.size(); ++k) {
    const auto &p = f.points[k];
    (out += (k ? "," : "")) +=
        std::string("{\"kind\":") + (p.frequency ? "\"frequency\"" : "\"voltage\"") +
        ",\"value\":" + JsonNumber(p.value) + ",\"applied\":" + JsonNumber(p.applied) +
        ",\"duration\":" + JsonNumber(p.duration) + ",\"start\":" + JsonNumber(p.start) +
        ",\"label\":" + JsonString(p.label) + PointVoltagesJson(p) +
        ",\"nominal_frequency\":" + JsonNumber(s.plant.gridFrequency) + ",\"zones\":{";
    for (std::size_t z = 0; z < p.zones.size(); ++z) {
      (out += (z ? "," : "")) +=
          JsonString(p.zones[z].first) + ":" + JsonString(EnvelopeZoneName(p.zones[z].second));
    }
    out += "}}";
  }
  out += "]";
  if (!f.seriesMembers.empty()) out += "," + f.seriesMembers;
  return out + "}";
}

std::string GridCodeJson(const GridCode &code) {
  std::string out = "{\"name\":" + JsonString(code.name) + ",\"title\":" + JsonString(code.title) +
                    ",\"edition\":" + JsonString(code.edition) +
                    ",\"source\":" + JsonString(code.source) +
                    ",\"origin\":" + JsonString(code.origin) +
                    ",\"status\":" + JsonString(GridCodeStatusName(code.status)) +
                    ",\"nominal_frequency\":" + JsonNumber(code.nominalFrequency) + ",\"notes\":[";
  for (std::size_t k = 0; k < code.notes.size(); ++k)
    (out += (k ? "," : "")) += JsonString(code.notes[k]);
  out += "],\"voltage\":" + EnvelopeJson(code.voltage) +
         ",\"frequency\":" + EnvelopeJson(code.frequency) + ",\"criteria\":{";
  for (std::size_t k = 0; k < code.criteria.size(); ++k) {
    (out += (k ? "," : "")) +=
        JsonString(code.criteria[k].first) + ":" + JsonNumber(code.criteria[k].second);
  }
  return out + "}}";
}

}  // namespace tarvelo::sim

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

std::string ZonesJson(const std::vector<ZoneBand> &zones) {
  std::string out = "[";
  for (std::size_t k = 0; k < zones.size(); ++k) {
    const ZoneBand &b = zones[k];
    (out += (k ? "," : "")) +=
        std::string("{\"kind\":") + JsonString(ZoneKindKey(b.kind)) +
        ",\"name\":" + JsonString(ZoneKindName(b.kind)) + ",\"from\":" + JsonNumber(b.from) +
        ",\"to\":" + JsonNumber(b.to) +
        ",\"time\":" + (b.time >= 0.0 ? JsonNumber(b.time) : "null") +
        ",\"time_at_to\":" + (b.timeAtTo >= 0.0 ? JsonNumber(b.timeAtTo) : "null") +
        ",\"table\":" + JsonString(b.table) + "}";
  }
  return out + "]";
}

// Not stated (negative) is null.
std::string Stated(double value) { return value >= 0.0 ? JsonNumber(value) : "null"; }

std::string ReactiveCurrentJson(const ReactiveCurrentRequirement &q) {
  if (!q.stated) return "null";
  return "{\"gain_min\":" + Stated(q.gainMin) + ",\"gain_max\":" + Stated(q.gainMax) +
         ",\"gain_default\":" + Stated(q.gainDefault) + ",\"dead_band\":" + Stated(q.deadBand) +
         ",\"reference\":" + JsonString(q.reference) +
         ",\"negative_sequence\":" + (q.negativeSequence ? "true" : "false") +
         ",\"rise_time\":" + Stated(q.riseTime) + ",\"settling_time\":" + Stated(q.settlingTime) +
         ",\"tolerance\":" + Stated(q.tolerance) + ",\"table\":" + JsonString(q.table) + "}";
}

std::string ActivePowerRecoveryJson(const ActivePowerRecoveryRequirement &p) {
  if (!p.stated) return "null";
  return "{\"level\":" + Stated(p.level) + ",\"time\":" + Stated(p.time) +
         ",\"table\":" + JsonString(p.table) + "}";
}

std::string EnvelopeJson(const Envelope &e, double nominal) {
  std::string out = "{\"nominal\":" + JsonNumber(nominal) + ",\"zones\":" + ZonesJson(e.zones);
  const std::pair<const char *, const EnvelopeCurve *> curves[] = {
      {"low", &e.low}, {"high", &e.high}, {"trip_low", &e.tripLow}, {"trip_high", &e.tripHigh}};
  for (const auto &[key, curve] : curves) {
    if (curve->empty()) continue;
    out += "," + JsonString(key) + ":" + Curve(*curve);
  }
  return out + "}";
}

std::string Format(const char *format, double a, double b = 0.0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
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
        if (d->targetPu >= 0.0) p.targetPu = d->targetPu;
        p.targetAtConnection = d->targetAtConnection;
        if (d->noLoadKnown) p.noLoadPu = d->noLoadPu;
      }
      p.value = p.applied;
      EventVoltages v;
      if (series != nullptr && MeasuredEventVoltages(*series, e.start, &v)) {
        p.value = rise ? v.highPos : v.lowPos;
        p.phaseToGround = rise ? v.highPhase : v.lowPhase;
        p.phaseToPhase = rise ? v.highLine : v.lowLine;
      } else if (d != summary.disturbances.end()) {
        p.value = rise ? d->maxVoltagePosPu : d->minVoltagePosPu;
      }
    }
    // A return to nominal (the last step of a chain) is no deviation.
    if (p.frequency ? std::fabs(p.value - scenario.plant.gridFrequency) < 1e-9 : p.applied == 1.0)
      continue;
    MeasuredDeviation m;
    m.frequency = p.frequency;
    m.rise = p.frequency ? p.value > scenario.plant.gridFrequency : p.applied > 1.0;
    m.positiveSequence = p.value;
    m.phaseToGround = p.phaseToGround;
    m.phaseToPhase = p.phaseToPhase;
    m.start = p.start;
    m.end = p.end;
    m.duration = p.duration;
    m.machineFrequency = scenario.plant.gridFrequency;
    const double trip = summary.firstFaultTime == kNotSeen ? -1.0 : summary.firstFaultTime;
    for (const GridCode &code : codes) {
      const PointVerdict verdict = JudgePoint(code, m, trip);
      if (std::isfinite(verdict.judged)) p.zones.emplace_back(code.name, verdict.region);
      p.verdicts.emplace_back(code.name, verdict);
    }
    points.push_back(p);
  }
  return points;
}

std::vector<CodeVerdict> CodeVerdicts(const Scenario &scenario, const RunSummary &summary,
                                      const std::vector<TestedPoint> &points,
                                      const std::vector<GridCode> &codes) {
  std::vector<CodeVerdict> out;
  for (const GridCode &code : codes) {
    CodeVerdict c;
    c.code = code.name;
    c.title = code.title;
    std::vector<Verdict> all;
    for (const TestedPoint &p : points) {
      for (const auto &[name, v] : p.verdicts) {
        if (name != code.name) continue;
        all.push_back(v.verdict);
        ++c.counts[static_cast<int>(v.verdict)];
        if (v.verdict == Verdict::NOT_COMPLIANT || v.verdict == Verdict::NOT_ASSESSABLE) {
          c.findings.push_back(std::string(VerdictName(v.verdict)) + ": " +
                               (p.label.empty() ? "" : p.label + ": ") + v.zone + ": " + v.reason);
        }
      }
    }
    // The code's performance criteria with the code's own values, nothing
    // of the scenario's: after a trip there is no response to judge.
    if (summary.firstFaultTime == kNotSeen && !code.criteria.empty()) {
      Scenario judged = scenario;
      CheckCriteria none;
      none.connectedAtEnd = false;
      none.noTrip = false;
      none.noPoleSlip = false;
      ApplyGridCodeCriteria({code}, &none);
      judged.check = none;
      for (CriterionResult &r : EvaluateCriteria(judged, summary)) {
        r.name = code.title + ": " + r.name;
        const Verdict v = !r.assessable ? Verdict::NOT_ASSESSABLE
                          : r.passed    ? Verdict::COMPLIANT
                                        : Verdict::NOT_COMPLIANT;
        all.push_back(v);
        if (v != Verdict::COMPLIANT)
          c.findings.push_back(std::string(VerdictName(v)) + ": " + r.name + ": " + r.detail);
        c.criteria.push_back(std::move(r));
      }
    }
    c.verdict = CombineVerdicts(all);
    out.push_back(std::move(c));
  }
  return out;
}

std::string CodeVerdictsJson(const std::vector<CodeVerdict> &verdicts) {
  std::string out = "{";
  for (std::size_t k = 0; k < verdicts.size(); ++k) {
    const CodeVerdict &c = verdicts[k];
    (out += (k ? "," : "")) += JsonString(c.code) +
                               ":{\"verdict\":" + JsonString(VerdictName(c.verdict)) +
                               ",\"points\":{";
    for (int v = 0; v < 4; ++v) {
      (out += (v ? "," : "")) +=
          JsonString(VerdictName(static_cast<Verdict>(v))) + ":" + std::to_string(c.counts[v]);
    }
    out += "},\"findings\":[";
    for (std::size_t f = 0; f < c.findings.size(); ++f)
      (out += (f ? "," : "")) += JsonString(c.findings[f]);
    out += "],\"criteria\":[";
    for (std::size_t r = 0; r < c.criteria.size(); ++r) {
      const CriterionResult &x = c.criteria[r];
      (out += (r ? "," : "")) += "{\"name\":" + JsonString(x.name) +
                                 ",\"passed\":" + (x.passed ? "true" : "false") +
                                 ",\"assessable\":" + (x.assessable ? "true" : "false") +
                                 ",\"detail\":" + JsonString(x.detail) + "}";
    }
    out += "]}";
  }
  return out + "}";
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
    // A criterion the run could not judge is never a pass.
    (out += (k ? "," : "")) +=
        std::string("{\"name\":") + JsonString(c.name) +
        ",\"passed\":" + (c.passed && c.assessable ? "true" : "false") +
        ",\"detail\":" + JsonString(c.assessable ? c.detail : "not assessable: " + c.detail);
    if (!c.assessable) out += ",\"assessable\":false";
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
        ",\"label\":" + JsonString(p.label) +
        ",\"nominal_frequency\":" + JsonNumber(s.plant.gridFrequency);
    // Optional members: present only where measured or given.
    const std::pair<const char *, double> optional[] = {{"phase_to_ground", p.phaseToGround},
                                                        {"phase_to_phase", p.phaseToPhase},
                                                        {"target_pu", p.targetPu},
                                                        {"no_load_pu", p.noLoadPu}};
    for (const auto &[key, value] : optional) {
      if (std::isfinite(value)) out += std::string(",\"") + key + "\":" + JsonNumber(value);
    }
    if (!p.frequency && std::isfinite(p.targetPu))
      out += ",\"target_location\":" + JsonString(p.targetAtConnection ? "connection" : "source");
    out += ",\"zones\":{";
    for (std::size_t z = 0; z < p.zones.size(); ++z) {
      (out += (z ? "," : "")) +=
          JsonString(p.zones[z].first) + ":" + JsonString(EnvelopeZoneName(p.zones[z].second));
    }
    out += "},\"verdicts\":{";
    for (std::size_t z = 0; z < p.verdicts.size(); ++z) {
      const PointVerdict &v = p.verdicts[z].second;
      (out += (z ? "," : "")) +=
          JsonString(p.verdicts[z].first) + ":{\"verdict\":" + JsonString(VerdictName(v.verdict)) +
          ",\"zone\":" + JsonString(v.zone) + ",\"judged\":" + JsonNumber(v.judged) +
          ",\"reason\":" + JsonString(v.reason) + "}";
    }
    out += "}}";
  }
  out += "],\"code_verdicts\":" + CodeVerdictsJson(f.codeVerdicts);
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
  out += "],\"voltage\":" + EnvelopeJson(code.voltage, 1.0) +
         ",\"frequency\":" + EnvelopeJson(code.frequency, code.nominalFrequency) +
         ",\"voltage_measure\":" + JsonString(VoltageMeasureKey(code.voltageMeasure)) +
         ",\"voltage_measure_name\":" + JsonString(VoltageMeasureName(code.voltageMeasure)) +
         ",\"reactive_current\":" + ReactiveCurrentJson(code.reactiveCurrent) +
         ",\"active_power_recovery\":" + ActivePowerRecoveryJson(code.activePowerRecovery) +
         ",\"criteria\":{";
  for (std::size_t k = 0; k < code.criteria.size(); ++k) {
    (out += (k ? "," : "")) +=
        JsonString(code.criteria[k].first) + ":" + JsonNumber(code.criteria[k].second);
  }
  return out + "}}";
}

}  // namespace tarvelo::sim

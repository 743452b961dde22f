// A study case's results as one JSON object: the facts of the run, its KPIs
// (name, unit, value) and its criteria (value, limit and unit as the
// criterion states them). Numbers are written by report/json_text.h: they
// read back to the same double, and a value that is not a finite number is
// null (a KPI that has no value for the case).
#ifndef TARVELO_SIM_REPORT_CASE_RESULTS_H
#define TARVELO_SIM_REPORT_CASE_RESULTS_H

#include <string>
#include <vector>

#include "run/study_case.h"
#include "scenario/scenario.h"

namespace tarvelo::sim {

struct CaseKpi {
  const char *name;
  const char *unit;
  double value;  // NaN: no value for this case
};

// The figures a study compares across cases, flat: over several grid events
// the worst of each.
std::vector<CaseKpi> CaseKpis(const StudyCase &run);

// A criterion about a grid event names the event by its label ("sag to 0.3
// pu on abc"), which changes with the values a study varies; in a study it
// is named by the event's place in time instead ("... in event 1"), so that
// the same criterion has one name across the cases.
std::string StudyCriterionName(const CriterionResult &criterion, const RunSummary &summary);

// {"scenario", "duration" (s), "steps", "start": {steady, time (s),
// cache_hit}, "outcome", "kpis": [[name, unit,
// value]...], "criteria": [{name, passed, assessable, value, limit, unit,
// detail}...], "summary_text"}
std::string CaseResultsJson(const Scenario &scenario, const StudyCase &run);

}  // namespace tarvelo::sim

#endif

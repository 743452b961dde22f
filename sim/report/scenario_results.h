// One scenario's entry in results.json (docs/report.md), and the grid
// codes' entries: facts, criteria, events, the tested ride-through points
// placed in each grid code's zones, the trip, the charts' series.
#ifndef TARVELO_SIM_REPORT_SCENARIO_RESULTS_H
#define TARVELO_SIM_REPORT_SCENARIO_RESULTS_H

#include <string>
#include <utility>
#include <vector>

#include "gridcode/grid_code.h"
#include "report/report_series.h"
#include "run/check_criteria.h"
#include "run/run_summary.h"
#include "scenario/scenario.h"

namespace tarvelo::sim {

// A deviation the scenario applied, as a grid code's envelope sees it: the
// voltage measured at the point of connection (positive sequence; the
// lowest during a dip, the highest during a rise, once the meter's cycle
// lies inside the event and before any trip) or the frequency stepped or
// ramped to, and its duration: from the start of its chain of touching
// events, or for a ramp the time its end value is held.
struct TestedPoint {
  bool frequency = false;
  double value = 0.0;     // pu or Hz
  double applied = 0.0;   // the scenario's magnitude or frequency
  double duration = 0.0;  // s
  double start = 0.0;     // s, of the chain
  double end = 0.0;       // s, of this event
  std::string label;
  std::vector<std::pair<std::string, EnvelopeZone>> zones;  // grid code name -> zone
  // Voltage points: the event's stated voltage (negative: none stated) and
  // where, and what the connection keeps with the converter disconnected
  // (negative: not evaluated), pu; see DisturbanceFigures.
  double targetPu = -1.0;
  bool targetAtConnection = false;
  double noLoadPu = -1.0;
};

// Voltage ramps give no point. `series` (may be null) gives the measured
// voltage; without it the summary's figures are taken.
std::vector<TestedPoint> TestedPoints(const Scenario &scenario, const RunSummary &summary,
                                      const std::vector<GridCode> &codes,
                                      const ReportSeries *series);

// For each point in a code's must-stay-connected zone: no protection trip
// up to the event's end (a trip before it, on the way there, fails too).
std::vector<CriterionResult> RideThroughCriteria(const std::vector<TestedPoint> &points,
                                                 const RunSummary &summary,
                                                 const std::vector<GridCode> &codes);

// A scenario leaves a criterion out (a negative value): the first code that
// sets it gives it. The bands come with their criterion. A scenario that
// expects a protection trip takes none.
void ApplyGridCodeCriteria(const std::vector<GridCode> &codes, CheckCriteria *check);

struct ScenarioResultFacts {
  const Scenario *scenario = nullptr;
  const RunSummary *summary = nullptr;  // null if the run failed
  std::vector<CriterionResult> criteria;
  std::string outcome;  // PASS, FAIL, XFAIL, XPASS, ERROR
  std::vector<std::string> errors;
  double wallSeconds = 0.0;
  std::vector<TestedPoint> points;
  std::string seriesMembers;  // from ReportSeriesJson, or empty
  std::string powerQuality;   // the harmonics line of `check --pq`, or empty
};

std::string ScenarioResultJson(const ScenarioResultFacts &facts);
std::string GridCodeJson(const GridCode &code);

}  // namespace tarvelo::sim

#endif

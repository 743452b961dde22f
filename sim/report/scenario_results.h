// One scenario's entry in results.json (docs/report.md), and the grid
// codes' entries: facts, criteria, events, the tested ride-through points
// placed in each grid code's zones, the trip, the charts' series.
#ifndef TARVELO_SIM_REPORT_SCENARIO_RESULTS_H
#define TARVELO_SIM_REPORT_SCENARIO_RESULTS_H

#include <string>
#include <utility>
#include <vector>

#include "gridcode/grid_code.h"
#include "gridcode/verdict.h"
#include "report/report_series.h"
#include "run/check_criteria.h"
#include "run/run_summary.h"
#include "scenario/scenario.h"

namespace tarvelo::sim {

// A deviation the scenario applied, as a grid code's zones see it: the
// voltage measured at the point of connection once the meter's cycle lies
// inside the event and before any trip (the lowest during a dip, the
// highest during a rise; positive sequence, phase to ground and phase to
// phase, each code judging the one it names) or the frequency stepped or
// ramped to, and its duration: from the start of its chain of touching
// events, or for a ramp the time its end value is held.
struct TestedPoint {
  bool frequency = false;
  double value = 0.0;                   // pu (positive sequence) or Hz
  double applied = 0.0;                 // the scenario's magnitude or frequency
  double duration = 0.0;                // s
  double start = 0.0;                   // s, of the chain
  double end = 0.0;                     // s, of this event
  double phaseToGround = kNotMeasured;  // pu of nominal phase voltage, one-cycle RMS
  double phaseToPhase = kNotMeasured;   // pu of nominal line voltage, one-cycle RMS
  // The test's target and the no-load retained voltage at the connection,
  // pu, where known (NaN: not given); shown beside the measured value.
  double targetPu = kNotMeasured;
  double noLoadPu = kNotMeasured;
  std::string label;
  std::vector<std::pair<std::string, EnvelopeZone>> zones;     // grid code name -> zone
  std::vector<std::pair<std::string, PointVerdict>> verdicts;  // grid code name -> verdict
  bool targetAtConnection = false;  // the target is stated at the connection, else at the source
};

// Voltage ramps give no point. `series` (may be null) gives the measured
// voltages; without it the summary's positive-sequence figures are taken
// (a code judging another measure then finds the point not assessable).
// Each point is judged against every code with the summary's trip time.
std::vector<TestedPoint> TestedPoints(const Scenario &scenario, const RunSummary &summary,
                                      const std::vector<GridCode> &codes,
                                      const ReportSeries *series);

// One code's verdict on one scenario: its tested points, and the
// performance criteria the code states (reactive current, active power
// recovery), judged with the code's own values; a run that tripped leaves
// those to the points.
struct CodeVerdict {
  std::string code;  // name
  std::string title;
  Verdict verdict = Verdict::NOT_APPLICABLE;
  int counts[4] = {0, 0, 0, 0};  // points by Verdict
  std::vector<CriterionResult> criteria;
  std::vector<std::string> findings;  // every not compliant or not assessable, one line each
};

std::vector<CodeVerdict> CodeVerdicts(const Scenario &scenario, const RunSummary &summary,
                                      const std::vector<TestedPoint> &points,
                                      const std::vector<GridCode> &codes);

std::string CodeVerdictsJson(const std::vector<CodeVerdict> &verdicts);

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
  std::vector<CodeVerdict> codeVerdicts;
  std::string seriesMembers;  // from ReportSeriesJson, or empty
  std::string powerQuality;   // the harmonics line of `check --pq`, or empty
};

std::string ScenarioResultJson(const ScenarioResultFacts &facts);
std::string GridCodeJson(const GridCode &code);

}  // namespace tarvelo::sim

#endif

// The pass/fail criteria of `tarvelo check`, evaluated on a run's summary.
#ifndef TARVELO_SIM_RUN_CHECK_CRITERIA_H
#define TARVELO_SIM_RUN_CHECK_CRITERIA_H

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "run/run_summary.h"
#include "scenario/scenario.h"

namespace tarvelo::sim {

struct CriterionResult {
  CriterionResult() = default;
  CriterionResult(std::string name, bool passed, std::string detail)
      : name(std::move(name)), passed(passed), detail(std::move(detail)) {}

  std::string name;
  bool passed = false;
  std::string detail;  // the measured value against the limit
  // False where the run gives nothing to judge the criterion on (a reactive
  // current with no voltage angle to refer it to, say): `detail` says why,
  // `passed` means nothing, and the verdict is "not assessable", never a pass.
  bool assessable = true;
  // Where one number says it (for results files): NaN where not measured
  // or not a number.
  double value = std::numeric_limits<double>::quiet_NaN();
  double limit = std::numeric_limits<double>::quiet_NaN();
  std::string unit;
};

std::vector<CriterionResult> EvaluateCriteria(const Scenario &scenario, const RunSummary &summary);

enum class CheckOutcome {
  PASS,
  FAIL,
  EXPECTED_FAILURE,  // failed, and the scenario says why it must
  UNEXPECTED_PASS,   // marked as an expected failure, yet passed: the reason is stale
};

CheckOutcome Outcome(const Scenario &scenario, const std::vector<CriterionResult> &results);
const char *OutcomeName(CheckOutcome outcome);

}  // namespace tarvelo::sim

#endif

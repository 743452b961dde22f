// The pass/fail criteria of `tarvelo check`, evaluated on a run's summary.
#ifndef TARVELO_SIM_RUN_CHECK_CRITERIA_H
#define TARVELO_SIM_RUN_CHECK_CRITERIA_H

#include <string>
#include <vector>

#include "run/run_summary.h"
#include "scenario/scenario.h"

namespace tarvelo::sim {

struct CriterionResult {
  std::string name;
  bool passed = false;
  std::string detail;  // the measured value against the limit
};

std::vector<CriterionResult> EvaluateCriteria(const Scenario &scenario, const RunSummary &summary);

enum class CheckOutcome {
  kPass,
  kFail,
  kExpectedFailure,    // failed, and the scenario says why it must
  kUnexpectedPass,     // marked as an expected failure, yet passed: the reason is stale
};

CheckOutcome Outcome(const Scenario &scenario, const std::vector<CriterionResult> &results);
const char *OutcomeName(CheckOutcome outcome);

}  // namespace tarvelo::sim

#endif

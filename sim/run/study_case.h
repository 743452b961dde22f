// One case of a study: the scenario run through the run driver with no
// record, its summary and criteria kept in memory, and the time spent in
// each inferred operating state.
#ifndef TARVELO_SIM_RUN_STUDY_CASE_H
#define TARVELO_SIM_RUN_STUDY_CASE_H

#include <array>
#include <string>
#include <vector>

#include "run/check_criteria.h"
#include "run/closed_loop.h"
#include "run/run_summary.h"
#include "run/steady_start.h"
#include "scenario/scenario.h"

namespace tarvelo::sim {

inline constexpr int kInferredStates = 10;  // operating states 0 .. 9

struct StudyCase {
  RunSummary summary;
  std::vector<CriterionResult> criteria;
  CheckOutcome outcome = CheckOutcome::FAIL;
  std::array<double, kInferredStates> stateSeconds{};  // s in each inferred state
  long steps = 0;
  double firstEventTime = 0.0;  // s, the first grid event the run reaches (NaN: none)
  bool fromSteady = false;      // asked to begin at its steady state
  RunStart start;               // where it began
};

// With `steady`, the case begins at its steady state (run/steady_start.h).
bool RunStudyCase(const Scenario &scenario, const ControllerEntryPoints &controller,
                  const SteadyStartSetup *steady, StudyCase *result, std::string *error);

}  // namespace tarvelo::sim

#endif

#include "run/study_case.h"

#include <cmath>

#include "run/scenario_session.h"

namespace tarvelo::sim {

bool RunStudyCase(const Scenario &scenario, const ControllerEntryPoints &controller,
                  const SteadyStartSetup *steady, StudyCase *result, std::string *error) {
  std::array<long, kInferredStates> stateSteps{};
  SessionOptions options;
  options.records = false;
  options.steady = steady;
  options.observer = [&](const StepRecord &step) {
    if (step.state >= 0 && step.state < kInferredStates) ++stateSteps[step.state];
  };
  SessionResult session;
  if (!RunScenarioSession(scenario, controller, options, &session, error)) return false;
  result->summary = session.summary;
  result->steps = session.steps;
  result->fromSteady = steady != nullptr;
  result->start = session.start;
  result->firstEventTime = NAN;
  for (const GridEvent &event : scenario.events) {
    if (event.start < scenario.duration &&
        (std::isnan(result->firstEventTime) || event.start < result->firstEventTime))
      result->firstEventTime = event.start;
  }
  result->criteria = EvaluateCriteria(scenario, session.summary);
  result->outcome = Outcome(scenario, result->criteria);
  for (int k = 0; k < kInferredStates; ++k)
    result->stateSeconds[k] = static_cast<double>(stateSteps[k]) * kControllerStep;
  return true;
}

}  // namespace tarvelo::sim

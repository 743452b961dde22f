#include "validation/playback_run.h"

namespace tarvelo::sim {

Scenario PlaybackScenario(const Scenario &scenario, const PlaybackSource &playback,
                          MeasuredAt measuredAt) {
  Scenario out = scenario;
  out.events.clear();
  // One step more than the playback, so that its last instant is measured.
  out.duration = PlaybackDuration(playback) + kControllerStep;
  if (measuredAt == MeasuredAt::POINT_OF_CONNECTION)
    out.plant.shortCircuitRatio = kStiffShortCircuitRatio;
  return out;
}

long RunWithPlayback(const Scenario &scenario, const PlaybackSource &playback,
                     const ControllerEntryPoints &controller, const StepCallback &onStep) {
  return RunClosedLoop(scenario, controller, onStep,
                       [&](Plant *plant, const PlantCommand &) { ApplyPlayback(playback, plant); });
}

}  // namespace tarvelo::sim

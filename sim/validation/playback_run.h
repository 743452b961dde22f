// The model run of a validation: a scenario's plant and controller with its
// grid source following a played-back recording.
//
// Where the recording was measured decides what stands between the played
// voltage and the plant: at the point of connection the grid impedance is
// made negligible (short-circuit ratio kStiffShortCircuitRatio: the drop
// across it at rated current is 1e-7 pu), so the point of connection
// carries the recorded voltage; at the source the recording is the grid's
// EMF behind the scenario's own grid impedance.
#ifndef TARVELO_SIM_VALIDATION_PLAYBACK_RUN_H
#define TARVELO_SIM_VALIDATION_PLAYBACK_RUN_H

#include "run/closed_loop.h"
#include "scenario/scenario.h"
#include "validation/playback_source.h"

namespace tarvelo::sim {

enum class MeasuredAt { POINT_OF_CONNECTION, SOURCE };

inline constexpr double kStiffShortCircuitRatio = 1e7;

// The scenario as the playback runs it: no grid events (the recording is
// the grid), its duration the playback's, the grid impedance as above.
Scenario PlaybackScenario(const Scenario &scenario, const PlaybackSource &playback,
                          MeasuredAt measuredAt);

// Runs `scenario` (from PlaybackScenario) with the source following the
// playback; on_step as for RunClosedLoop.
long RunWithPlayback(const Scenario &scenario, const PlaybackSource &playback,
                     const ControllerEntryPoints &controller, const StepCallback &onStep);

}  // namespace tarvelo::sim

#endif

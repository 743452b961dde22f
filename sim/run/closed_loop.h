// The closed loop: each 50 us step the plant is measured, the controller is
// stepped with those measurements, and its outputs act on the plant over the
// same step (no extra delay).
#ifndef TARVELO_SIM_RUN_CLOSED_LOOP_H
#define TARVELO_SIM_RUN_CLOSED_LOOP_H

#include <functional>
#include <string>

#include "record/step_record.h"
#include "scenario/scenario.h"
#include "tarvelo/tarvelo_dll.h"

namespace tarvelo::sim {

struct ControllerEntryPoints {
  decltype(&InitTarveloDLL) init = nullptr;
  decltype(&StepTarveloDLL) step = nullptr;
  decltype(&TerminateTarveloDLL) terminate = nullptr;
};

using StepCallback = std::function<void(const StepRecord &)>;
// Called with the plant and the command just before the plant advances
// over the step (to sample within it); may be empty.
using AdvanceCallback = std::function<void(Plant *, const PlantCommand &)>;

// Runs the scenario from standstill to its duration, calling on_step after
// every controller step. Returns the number of steps run.
long RunClosedLoop(const Scenario &scenario, const ControllerEntryPoints &controller,
                   const StepCallback &onStep, const AdvanceCallback &beforeAdvance = nullptr);

}  // namespace tarvelo::sim

#endif

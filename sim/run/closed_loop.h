// The closed loop: each 50 us step the plant is measured, the controller is
// stepped with those measurements, and its outputs act on the plant over the
// same step (no extra delay).
#ifndef TARVELO_SIM_RUN_CLOSED_LOOP_H
#define TARVELO_SIM_RUN_CLOSED_LOOP_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plant/poc_meter.h"
#include "record/step_record.h"
#include "run/frame_observer.h"
#include "run/state_inference.h"
#include "scenario/scenario.h"
#include "tarvelo/tarvelo_dll.h"

namespace tarvelo::sim {

struct ControllerEntryPoints {
  decltype(&InitTarveloDLL) init = nullptr;
  decltype(&StepTarveloDLL) step = nullptr;
  decltype(&TerminateTarveloDLL) terminate = nullptr;
};

// A controller whose whole state is a byte image its host keeps (an
// isolated instance of the controller's objects, which a tool links): what
// a run continued from a saved state needs. The simulator itself never
// links the controller; the tool hands these in.
struct ImageController {
  std::size_t imageBytes = 0;
  // The image of a fresh controller with these 20 parameters.
  bool (*writeInitial)(void *context, const double *parameters, unsigned char *image) = nullptr;
  // One step on the state in `image`; false when the image is not one of
  // this build.
  bool (*step)(void *context, unsigned char *image, const double *inputs, double *outputs,
               std::uint32_t *storage) = nullptr;
  void *context = nullptr;
  // Names the code that steps the image (a hash of it): a saved image is
  // only ever continued by the code that wrote it.
  std::string identity;
};

using StepCallback = std::function<void(const StepRecord &)>;
// Called with the plant and the command just before the plant advances
// over the step (to sample within it); may be empty.
using AdvanceCallback = std::function<void(Plant *, const PlantCommand &)>;

// Runs the scenario from standstill to its duration, calling on_step after
// every controller step. Returns the number of steps run: fewer when on_step
// raised `*stop`.
long RunClosedLoop(const Scenario &scenario, const ControllerEntryPoints &controller,
                   const StepCallback &onStep, const AdvanceCallback &beforeAdvance = nullptr,
                   const bool *stop = nullptr);

// Everything the loop carries from one step to the next besides the
// controller's own state.
struct LoopState {
  Plant plant;
  StateInference inference;
  // The host storage area: 25 words it owns and leaves untouched.
  std::array<std::uint32_t, 25> storage{};
  StepRecord record;  // of the last step run (before the first: the initial measurement)
  // References on their way to the bridge (a study of extra delay), in a
  // ring of as many slots as whole steps of delay.
  std::vector<std::array<double, 3>> pending;
  std::size_t oldest = 0;
  // Instruments outside the controller: a meter at the point of
  // connection, one on the grid source for the angle the controller's frame
  // is held against.
  PocMeter pocMeter, sourceMeter;
  FrameObserver frame;
  long nextStep = 0;  // index of the next step to run
};

// The loop at standstill before its first step, with its meters started.
void StartLoopState(const Scenario &scenario, LoopState *state);

// Starts the meters afresh (none has a sample).
void StartLoopMeters(const Scenario &scenario, LoopState *state);

// What the meters take from one step's measurements.
void FeedLoopMeters(LoopState *state, const PlantSignals &signals);

// Runs steps state->nextStep up to (not including) `endStep` with a
// controller on its image. False, at the step it stopped at, when the image
// is refused or on_step raised `*stop`.
bool RunLoopOnImage(const Scenario &scenario, const ImageController &controller,
                    unsigned char *image, long endStep, LoopState *state,
                    const StepCallback &onStep, const AdvanceCallback &beforeAdvance = nullptr,
                    const bool *stop = nullptr);

}  // namespace tarvelo::sim

#endif

// The in-process controller (the tests' fixture) brought into steady state
// (state 8, both power commands applied) by replaying the startup reference
// run up to 3.8 s. Created and stepped with storage flag 1, as a host that
// keeps its storage area does.
#ifndef TARVELO_BENCH_SUPPORT_STEADY_CONTROLLER_H
#define TARVELO_BENCH_SUPPORT_STEADY_CONTROLLER_H

#include <cstdint>
#include <string>

#include "frame/controller.h"
#include "support/in_process_controller.h"
#include "support/reference_inputs.h"
#include "tarvelo/parameters.h"

namespace tarvelo::bench {

struct SteadyController {
  testing::InProcessController controller{kDefaultParameterVector.data(), 1};
  uint32_t storage[TARVELO_STORAGE_WORDS] = {};
  double outputs[TARVELO_OUTPUT_COUNT] = {};
  std::string error;  // empty when the controller is in state 8

  SteadyController() {
    const ReferenceInputs &run = StartupInputs();
    if (!run.error.empty()) {
      error = run.error;
      return;
    }
    if (!controller.Ok()) {
      error = "out of memory";
      return;
    }
    for (std::size_t k = 0; k < kSteadyFirst; ++k) {
      StepController(*controller, run.Inputs(k), outputs, 1, storage);
    }
    if (controller->sequencer->state != STATE_RUNNING) error = "controller not in state 8";
  }
  SteadyController(const SteadyController &) = delete;
  SteadyController &operator=(const SteadyController &) = delete;
};

}  // namespace tarvelo::bench

#endif

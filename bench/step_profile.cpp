// Steps the shared library the way a host does, with only the steps of
// interest inside callgrind's collection window, so that
//   valgrind --tool=callgrind --collect-atstart=no tarvelo_step_profile MODE
// reports the instructions of exactly those steps (see docs/performance.md).
// Outside valgrind it just runs.
//
// MODE: steady [STEPS]   steady-state steps past 3.8 s (default 100000)
//       untraced-second  the startup run's first 20 000 steps, shifted past 1.0 s
//       traced-second    the same steps at their own times: both trace lines
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if __has_include(<valgrind/callgrind.h>)
#  include <valgrind/callgrind.h>
#else
#  define CALLGRIND_TOGGLE_COLLECT
#endif

#include "support/loaded_library.h"
#include "support/reference_inputs.h"
#include "support/working_directory.h"
#include "tarvelo/parameters.h"
#include "tarvelo_loader.h"

using namespace tarvelo::bench;

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "steady";
  const std::size_t steadySteps = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100000;
  const ReferenceInputs &run = StartupInputs();
  if (!run.error.empty()) {
    std::fprintf(stderr, "%s\n", run.error.c_str());
    return 1;
  }
  tarvelo::testing::LoadedLibrary library;
  if (!library.Ok()) {
    std::fprintf(stderr, "%s\n", library.error.c_str());
    return 1;
  }
  tarvelo::testing::ScopedWorkingDirectory scratch;
  uint32_t storage[TARVELO_STORAGE_WORDS] = {};
  double outputs[TARVELO_OUTPUT_COUNT] = {};
  const bool traced = mode == "traced-second";
  const double shift = traced ? 0.0 : 1.0;
  HostInstance *instance = nullptr;
  library.init(&instance, 0, TARVELO_INPUT_COUNT, TARVELO_OUTPUT_COUNT,
               tarvelo::kDefaultParameterVector.data(), run.Inputs(0), outputs, 1, storage,
               run.Time(0)[0] + shift, 0.0);
  std::size_t counted = 0;
  if (mode == "steady") {
    // The host's clock: step index times 50 us, shifted.
    int64_t step = 0;
    for (; step < static_cast<int64_t>(kSteadyFirst); ++step) {
      library.step(instance, 0, run.Inputs(step), outputs, 1, storage,
                   shift + tarvelo::StepTime(step));
    }
    CALLGRIND_TOGGLE_COLLECT;
    for (; counted < steadySteps; ++counted, ++step) {
      library.step(instance, 0, run.SteadyInputs(counted), outputs, 1, storage,
                   shift + tarvelo::StepTime(step));
    }
    CALLGRIND_TOGGLE_COLLECT;
  } else if (traced || mode == "untraced-second") {
    CALLGRIND_TOGGLE_COLLECT;
    for (; counted < 20000; ++counted) {
      library.step(instance, 0, run.Inputs(counted), outputs, 1, storage,
                   run.Time(counted)[0] + shift);
    }
    CALLGRIND_TOGGLE_COLLECT;
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  library.terminate(instance);
  std::fprintf(stderr, "%zu steps counted\n", counted);
  return 0;
}

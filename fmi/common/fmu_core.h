// What both FMU adapters share: one isolated controller instance
// (host/isolated_instance.h) with its state image, its parameter, input and
// output vectors, the host storage area, the step counter, the trace files
// and the FMU state. The adapters add their version's
// types, state machine and logging around it.
#ifndef TARVELO_FMI_FMU_CORE_H
#define TARVELO_FMI_FMU_CORE_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host/host_instance.h"
#include "host/isolated_instance.h"
#include "model_variables.h"
#include "tarvelo/tarvelo_dll.h"

namespace tarvelo::fmi {

// Memory for the adapter's own records: the importer's functions where FMI
// 2.0 hands them over, else the C library's.
struct Allocator {
  void *(*allocate)(size_t count, size_t size);
  void (*release)(void *memory);
};

struct FmuCore {
  Allocator allocator;
  double parameters[TARVELO_PARAMETER_COUNT];
  double inputs[TARVELO_INPUT_COUNT];
  double outputs[TARVELO_OUTPUT_COUNT];
  uint32_t storage[TARVELO_STORAGE_WORDS];  // the host storage area, owned by the FMU
  bool writeTraceFiles;
  double startTime;  // s
  bool stopTimeDefined;
  double stopTime;  // s
  int64_t steps;    // controller steps run since the start time
  bool running;     // false until initialisation ends: the image holds no controller yet
  // The controller's whole state, its own copy of the process-wide values
  // included: kStateImageBytes, allocated with the core.
  unsigned char *image;
  IsolatedInstance isolated;
  // The trace files and their value counts, as Tarvelo_DLL keeps them for
  // one instance (its controller stays null: the steps run on `isolated`).
  HostInstance traces;
};

// Messages go into a fixed buffer: nothing is allocated to report.
struct Message {
  char text[320];
};

// Prepares a core whose record the adapter has just allocated: start values
// everywhere, no controller. False if memory for its image is lacking;
// ReleaseCore then releases what was obtained.
bool InitCore(FmuCore &core, Allocator allocator);
// Back to the start values: the controller and trace files are released.
void ResetCore(FmuCore &core);
// Releases everything InitCore and StartController obtained.
void ReleaseCore(FmuCore &core);

// Checks a parameter value before it is stored.
bool CheckParameter(int element, double value, Message *why);
bool CheckStartTime(double startTime, bool stopTimeDefined, double stopTime, Message *why);

// Writes a fresh controller's state from the current parameters into the
// image, its process-wide values at their load values, and opens the trace
// files if asked.
bool StartController(FmuCore &core, Message *why);

// The time after the steps run so far: start time + count x 50 us.
inline double CoreTime(const FmuCore &core) {
  return core.startTime + static_cast<double>(core.steps) * kControllerStep;
}

// Checks a communication step; on success stores the number of controller
// steps it spans in *count.
bool CheckAnyCommunicationStep(const FmuCore &core, double point, double size, int64_t *count,
                               Message *why);
inline bool CheckCommunicationStep(const FmuCore &core, double point, double size, int64_t *count,
                                   Message *why) {
  // The step an importer takes at every call: one controller step from
  // where the last one ended, no stop time to reach.
  const double now = CoreTime(core);
  if (size == kControllerStep && !core.stopTimeDefined &&
      std::fabs(point - now) <= kStepTolerance * kControllerStep) {
    *count = 1;
    return true;
  }
  return CheckAnyCommunicationStep(core, point, size, count, why);
}
// Runs `count` controller steps with the inputs held, writing trace lines
// in the trace window.
void RunTracedSteps(FmuCore &core, int64_t count);
inline void RunSteps(FmuCore &core, int64_t count) {
  if (core.traces.inputTrace != nullptr || core.traces.outputTrace != nullptr) {
    RunTracedSteps(core, count);
    return;
  }
  // Each instance steps on its own image and its own copy of the values
  // Tarvelo_DLL shares across a process: instances on other threads need no
  // lock.
  for (int64_t k = 0; k < count; ++k) {
    StepIsolated(core.isolated, core.image, core.inputs, core.outputs, core.storage);
  }
  core.steps += count;
}
// The run is over: the trace files are completed and closed.
void CloseTraceFiles(FmuCore &core);

// FMU state: a flat byte image, the same in memory and serialised.
size_t StateBytes();
void SaveState(FmuCore &core, int32_t machineState, uint64_t tokenHash, unsigned char *state);
bool CheckStateImage(const unsigned char *state, size_t size, uint64_t tokenHash, Message *why);
// Puts a checked state back; returns the adapter's machine state saved with it.
bool RestoreState(FmuCore &core, const unsigned char *state, int32_t *machineState, Message *why);

uint64_t TokenHash(const char *token);

}  // namespace tarvelo::fmi

#endif  // TARVELO_FMI_FMU_CORE_H

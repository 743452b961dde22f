#include "in_process_controller.h"

#include <new>

#include "host/isolated_instance.h"

namespace tarvelo {
namespace {

// An instance with its state image, aligned so the blocks step in place.
struct InProcessInstance {
  IsolatedInstance isolated;
  alignas(kStateImageAlignment) unsigned char image[kStateImageBytes];
};

InProcessInstance *Of(HostInstance *instance) {
  return reinterpret_cast<InProcessInstance *>(instance);
}

// The storage area the closed loop hands over is zero at Init with the flag
// set, which is the start WriteInitialState builds.
int32_t Init(HostInstance **instanceOut, int32_t /*reserved1*/, int32_t /*inputCount*/,
             int32_t /*outputCount*/, const double *parameters, const double * /*inputs*/,
             const double * /*outputs*/, int32_t /*storageFlag*/, const uint32_t * /*storage*/,
             double /*time*/, double /*reserved2*/) {
  *instanceOut = nullptr;
  auto *instance = new (std::nothrow) InProcessInstance;
  if (instance == nullptr) return 0;
  if (!CreateIsolatedInstance(instance->isolated)) {
    delete instance;
    return 0;
  }
  if (!WriteInitialState(parameters, instance->image)) {
    ReleaseIsolatedInstance(instance->isolated);
    delete instance;
    return 0;
  }
  *instanceOut = reinterpret_cast<HostInstance *>(instance);
  return 0;  // as the library's Init
}

int32_t Step(HostInstance *instance, int32_t /*reserved*/, const double *inputs, double *outputs,
             int32_t /*storageFlag*/, uint32_t *storage, double /*time*/) {
  if (instance == nullptr) return 0;
  InProcessInstance *own = Of(instance);
  // An image of this build, written at Init: the step always runs.
  StepIsolated(own->isolated, own->image, inputs, outputs, storage);
  return 0;
}

int32_t Terminate(HostInstance *instance) {
  if (instance == nullptr) return 0;
  InProcessInstance *own = Of(instance);
  TerminateIsolatedInstance(own->isolated);
  delete own;
  return 0;
}

}  // namespace

sim::ControllerEntryPoints InProcessController() { return {&Init, &Step, &Terminate}; }

}  // namespace tarvelo

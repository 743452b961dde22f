// The three exported entry points. Nothing here can throw: memory is taken
// with nothrow allocation and the C stdio calls report by return value.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "frame/controller.h"
#include "host/host_instance.h"
#include "host/storage_guard.h"
#include "host/trace_files.h"
#include "tarvelo/tarvelo_dll.h"

using tarvelo::ConverterController;

namespace {

using tarvelo::kTraceBufferBytes;

// The instance record and both trace files' buffers, in one allocation.
HostInstance *AllocateInstance() {
  void *memory = ::operator new(sizeof(HostInstance) + 2 * kTraceBufferBytes, std::nothrow);
  return static_cast<HostInstance *>(memory);
}

char *TraceBuffers(HostInstance *instance) { return reinterpret_cast<char *>(instance + 1); }

void ReleaseInstance(HostInstance *instance) { ::operator delete(instance); }

// The trace window is decided per call: a time that is not a number is not
// below 1.0 and is not traced.
bool InTraceWindow(double time) { return time < TRACE_WINDOW_END; }

}  // namespace

extern "C" {

TARVELO_API int32_t TARVELO_CALL InitTarveloDLL(HostInstance **instanceOut, int32_t /*reserved1*/,
                                                int32_t inputCount, int32_t outputCount,
                                                const double *parameters, const double *inputs,
                                                const double *outputs, int32_t storageFlag,
                                                const uint32_t *storage, double time,
                                                double /*reserved2*/) {
  HostInstance *instance = AllocateInstance();
  *instanceOut = instance;
  if (instance == nullptr) {
    return 0;
  }
  ConverterController *controller = nullptr;
  const int32_t result = tarvelo::CreateController(&controller, parameters, storageFlag, storage);
  if (controller == nullptr) {
    // Out of memory: the host gets a null instance, which the other entry
    // points ignore.
    ReleaseInstance(instance);
    *instanceOut = nullptr;
    return result;
  }
  instance->controller = controller;
  std::memcpy(instance->storageSnapshot, storage, sizeof instance->storageSnapshot);
  // A trace file that cannot be opened leaves the instance working, untraced.
  instance->inputTrace = nullptr;
  instance->outputTrace = nullptr;
  tarvelo::OpenTraceFiles(*instance, TraceBuffers(instance));
  instance->outputCount = outputCount;
  instance->inputCount = inputCount;
  tarvelo::WriteTraceLines(*instance, time, inputs, outputs);
  return result;
}

TARVELO_API int32_t TARVELO_CALL StepTarveloDLL(HostInstance *instance, int32_t /*reserved*/,
                                                const double *inputs, double *outputs,
                                                int32_t storageFlag, uint32_t *storage,
                                                double time) {
  if (instance == nullptr) {
    return 0;
  }
  const bool traced = InTraceWindow(time);
  if (traced) {
    tarvelo::CheckStorageArea(*instance, storage, time);
  }
  const int32_t result =
      tarvelo::StepController(*instance->controller, inputs, outputs, storageFlag, storage);
  if (traced) {
    // Taken after the step, so the one-time restore is not seen as a change.
    std::memcpy(instance->storageSnapshot, storage, sizeof instance->storageSnapshot);
    tarvelo::WriteTraceLines(*instance, time, inputs, outputs);
  }
  return result;
}

TARVELO_API int32_t TARVELO_CALL TerminateTarveloDLL(HostInstance *instance) {
  if (instance == nullptr) {
    return 0;
  }
  const int32_t result = tarvelo::ReleaseController(instance->controller);
  tarvelo::CloseTraceFiles(*instance);
  // The buffers live with the record: released only after both files are closed.
  ReleaseInstance(instance);
  return result;
}

}  // extern "C"

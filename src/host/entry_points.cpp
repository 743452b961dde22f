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

constexpr char kInputTraceName[] = "TarveloDLLinput.txt";
constexpr char kOutputTraceName[] = "TarveloDLLoutput.txt";

// Each trace file gets a 256 KiB buffer, allocated with the instance, so a
// traced second reaches the file system in a few large writes instead of
// thousands of 4 KiB ones. The bytes written are the same.
constexpr size_t kTraceBufferBytes = 256 * 1024;

HostInstance *AllocateInstance() {
  void *memory = ::operator new(sizeof(HostInstance) + 2 * kTraceBufferBytes, std::nothrow);
  return static_cast<HostInstance *>(memory);
}

char *TraceBuffer(HostInstance *instance, int which) {
  return reinterpret_cast<char *>(instance + 1) + which * kTraceBufferBytes;
}

std::FILE *OpenTrace(const char *name, char *buffer) {
  std::FILE *file = std::fopen(name, "w");
  if (file != nullptr) std::setvbuf(file, buffer, _IOFBF, kTraceBufferBytes);
  return file;
}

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
  instance->inputTrace = OpenTrace(kInputTraceName, TraceBuffer(instance, 0));
  tarvelo::WriteTraceLine(instance->inputTrace, time, tarvelo::kInputTimeSeparator, inputs,
                          inputCount);
  instance->outputTrace = OpenTrace(kOutputTraceName, TraceBuffer(instance, 1));
  tarvelo::WriteTraceLine(instance->outputTrace, time, tarvelo::kOutputTimeSeparator, outputs,
                          outputCount);
  instance->outputCount = outputCount;
  instance->inputCount = inputCount;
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
  if (instance->inputTrace != nullptr) std::fclose(instance->inputTrace);
  if (instance->outputTrace != nullptr) std::fclose(instance->outputTrace);
  // The buffers live with the record: released only after both files are closed.
  ReleaseInstance(instance);
  return result;
}

}  // extern "C"

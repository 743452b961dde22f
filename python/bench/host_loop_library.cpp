// The C host loop as a library, for measuring it and Controller.run in the
// same process, pass for pass: one instance loaded through the host loader
// and stepped over a block of inputs at start + (first + k) x 50 us.
// python/bench/run_benchmarks.py calls it through ctypes.
#include <chrono>
#include <cstdint>
#include <string>

#include "tarvelo_loader.h"

namespace {

struct HostLoop {
  tarvelo::ControllerLibrary library;
  tarvelo::ControllerSession session;
};

}  // namespace

extern "C" {

// Null if the library does not load or Init fails.
__attribute__((visibility("default"))) void *HostLoopOpen(const char *path,
                                                          const double *firstInputs, double time) {
  auto *loop = new HostLoop;
  std::string error;
  if (!tarvelo::LoadControllerLibrary(path, &loop->library, &error) ||
      !tarvelo::StartSession(loop->library, tarvelo::kDefaultParameterVector.data(), firstInputs,
                             time, &loop->session, &error)) {
    delete loop;
    return nullptr;
  }
  return loop;
}

// Steps `rows` rows of 22 inputs; returns the wall time of the loop in s.
__attribute__((visibility("default"))) double HostLoopPass(void *handle, const double *inputs,
                                                           int64_t rows, double *outputs,
                                                           double start, int64_t first) {
  auto *loop = static_cast<HostLoop *>(handle);
  const auto started = std::chrono::steady_clock::now();
  for (int64_t k = 0; k < rows; ++k) {
    tarvelo::StepSession(loop->session, inputs + k * 22, outputs + k * 22,
                         start + tarvelo::StepTime(first + k));
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

__attribute__((visibility("default"))) void HostLoopClose(void *handle) {
  auto *loop = static_cast<HostLoop *>(handle);
  tarvelo::EndSession(&loop->session);
  tarvelo::UnloadControllerLibrary(&loop->library);
  delete loop;
}
}

// The step as a host sees it: the shared library opened through the host
// loader and driven through its three entry points.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_names.h"
#include "support/loaded_library.h"
#include "support/reference_inputs.h"
#include "tarvelo/parameters.h"
#include "tarvelo_loader.h"

namespace tarvelo::bench {
namespace {

constexpr std::size_t kStepsPerSecond = 20000;

// One instance of the loaded library with the host's arrays.
struct HostRun {
  testing::LoadedLibrary library;
  HostInstance *instance = nullptr;
  uint32_t storage[TARVELO_STORAGE_WORDS] = {};
  double outputs[TARVELO_OUTPUT_COUNT] = {};

  std::string Open(const ReferenceInputs &run, double time) {
    if (!run.error.empty()) return run.error;
    if (!library.Ok()) return library.error;
    const double zeros[TARVELO_OUTPUT_COUNT] = {};
    library.init(&instance, 0, TARVELO_INPUT_COUNT, TARVELO_OUTPUT_COUNT,
                 kDefaultParameterVector.data(), run.Inputs(0), zeros, 1, storage, time, 0.0);
    return instance == nullptr ? "no instance" : "";
  }
  void Step(const double *inputs, double time) {
    library.step(instance, 0, inputs, outputs, 1, storage, time);
  }
  void Close() {
    library.terminate(instance);
    instance = nullptr;
  }
};

// Past the trace window, cycling through the steady-state records.
void SteadyStateStep(benchmark::State &state) {
  const ReferenceInputs &run = StartupInputs();
  HostRun host;
  const double shift = 1.0;  // the whole run stays untraced
  if (std::string error = host.Open(run, shift); !error.empty()) {
    return state.SkipWithError(error.c_str());
  }
  int64_t step = 0;
  for (; step < static_cast<int64_t>(kSteadyFirst); ++step) {
    host.Step(run.Inputs(step), shift + StepTime(step));
  }
  if (host.outputs[3] != -1.0) return state.SkipWithError("controller not connected");
  std::size_t k = 0;
  for (auto _ : state) {
    host.Step(run.SteadyInputs(k++), shift + StepTime(step++));
    benchmark::ClobberMemory();
  }
  host.Close();
}

// Inside the trace window both trace lines are written every step. The
// instance is recreated every simulated second so the files stay at the
// size of one traced second.
void TracedStep(benchmark::State &state) {
  const ReferenceInputs &run = StartupInputs();
  HostRun host;
  if (std::string error = host.Open(run, 0.0); !error.empty()) {
    return state.SkipWithError(error.c_str());
  }
  std::size_t k = 0;
  for (auto _ : state) {
    if (k == kStepsPerSecond) {
      state.PauseTiming();
      host.Close();
      host.Open(run, 0.0);
      k = 0;
      state.ResumeTiming();
    }
    host.Step(run.Inputs(k), run.Time(k)[0]);
    ++k;
  }
  host.Close();
}

// The first simulated second of the startup run from Init to Terminate,
// with its real times (traced) or the same steps shifted by one second.
template <bool Traced>
void FirstSecond(benchmark::State &state) {
  const ReferenceInputs &run = StartupInputs();
  if (!run.error.empty()) return state.SkipWithError(run.error.c_str());
  const double shift = Traced ? 0.0 : 1.0;
  HostRun host;
  for (auto _ : state) {
    if (std::string error = host.Open(run, run.Time(0)[0] + shift); !error.empty()) {
      return state.SkipWithError(error.c_str());
    }
    for (std::size_t k = 0; k < kStepsPerSecond; ++k) {
      host.Step(run.Inputs(k), run.Time(k)[0] + shift);
    }
    host.Close();
  }
  state.counters["steps"] = kStepsPerSecond;
}

void InitTerminate(benchmark::State &state) {
  const ReferenceInputs &run = StartupInputs();
  HostRun host;
  for (auto _ : state) {
    if (std::string error = host.Open(run, 0.0); !error.empty()) {
      return state.SkipWithError(error.c_str());
    }
    host.Close();
  }
}

BENCHMARK(SteadyStateStep)->Name(kStepSteadyState);
BENCHMARK(TracedStep)->Name(kStepTraced);
BENCHMARK(FirstSecond<false>)->Name(kSecondUntraced)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstSecond<true>)->Name(kSecondTraced)->Unit(benchmark::kMillisecond);
BENCHMARK(InitTerminate)->Name(kInitTerminate)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvelo::bench

// The step and its tasks, one at a time, on a controller in steady state.
// Reached through the library's internals: a host cannot choose which task
// a step runs.
#include <benchmark/benchmark.h>

#include "bench_names.h"
#include "support/steady_controller.h"

namespace tarvelo::bench {
namespace {

// Every counter set to 0 before the step: none is at its task's phase.
void StepWithoutTask(benchmark::State &state) {
  SteadyController steady;
  if (!steady.error.empty()) return state.SkipWithError(steady.error.c_str());
  ConverterController &c = *steady.controller;
  const ReferenceInputs &run = StartupInputs();
  std::size_t k = 0;
  for (auto _ : state) {
    *c.phase6 = 0;
    *c.phase20 = 0;
    *c.phase200 = 0;
    *c.phase10000 = 0;
    StepController(c, run.SteadyInputs(k++), steady.outputs, 1, steady.storage);
    benchmark::DoNotOptimize(steady.outputs);
    benchmark::ClobberMemory();
  }
}

// The fast task sees every sixth input record, as it does in a run; the
// scaling of that record is part of the loop and is timed on its own below.
void FastTask(benchmark::State &state) {
  SteadyController steady;
  if (!steady.error.empty()) return state.SkipWithError(steady.error.c_str());
  ConverterController &c = *steady.controller;
  const ReferenceInputs &run = StartupInputs();
  *c.phase6 = FAST_TASK_PHASE;
  std::size_t k = 0;
  for (auto _ : state) {
    ScaleInputs(c, run.SteadyInputs(k));
    k += 6;
    RunFastTask(c);
    benchmark::ClobberMemory();
  }
  if (c.sequencer->state != STATE_RUNNING) state.SkipWithError("left state 8");
}

void ScaleInputsOnly(benchmark::State &state) {
  SteadyController steady;
  if (!steady.error.empty()) return state.SkipWithError(steady.error.c_str());
  ConverterController &c = *steady.controller;
  const ReferenceInputs &run = StartupInputs();
  std::size_t k = 0;
  for (auto _ : state) {
    ScaleInputs(c, run.SteadyInputs(k));
    k += 6;
    benchmark::ClobberMemory();
  }
}

// The slower tasks run on the inputs of the last warm-up step.
template <void (*Task)(ConverterController &), int32_t *ConverterController::*Counter,
          int32_t Phase>
void SlowerTask(benchmark::State &state) {
  SteadyController steady;
  if (!steady.error.empty()) return state.SkipWithError(steady.error.c_str());
  ConverterController &c = *steady.controller;
  *(c.*Counter) = Phase;
  for (auto _ : state) {
    Task(c);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(StepWithoutTask)->Name(kStepNoTask);
BENCHMARK(FastTask)->Name(kFastTask);
BENCHMARK(ScaleInputsOnly)->Name(kScaleInputs);
BENCHMARK(SlowerTask<RunPowerTask, &ConverterController::phase20, POWER_TASK_PHASE>)
    ->Name(kPowerTask);
BENCHMARK(SlowerTask<RunSlowTask, &ConverterController::phase200, SLOW_TASK_PHASE>)
    ->Name(kSlowTask);
BENCHMARK(SlowerTask<RunSettingsTask, &ConverterController::phase10000, SETTINGS_TASK_PHASE>)
    ->Name(kSettingsTask);

}  // namespace
}  // namespace tarvelo::bench

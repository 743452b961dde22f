// The closed-loop simulator's default scenario, as a real-time factor:
// simulated seconds per wall-clock second, with no record and with the
// scenario's own CSV record.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_names.h"
#include "run/closed_loop.h"
#include "run/scenario_session.h"
#include "scenario/builtin_scenarios.h"
#include "support/loaded_library.h"

namespace tarvelo::bench {
namespace {

struct SimulatorSetup {
  testing::LoadedLibrary library;
  sim::ControllerEntryPoints controller;
  sim::Scenario scenario;
  std::string error;

  SimulatorSetup() {
    if (!library.Ok()) {
      error = library.error;
      return;
    }
    controller = {library.init, library.step, library.terminate};
    sim::LoadBuiltinScenario("default", &scenario, &error);
  }
};

void Report(benchmark::State &state, const sim::Scenario &scenario) {
  state.counters[kSimulatedSecondsCounter] = scenario.duration;
  state.counters["steps"] = scenario.duration / sim::kControllerStep;
}

void WithoutRecord(benchmark::State &state) {
  SimulatorSetup setup;
  if (!setup.error.empty()) return state.SkipWithError(setup.error.c_str());
  long steps = 0;
  for (auto _ : state) {
    steps = sim::RunClosedLoop(setup.scenario, setup.controller, [](const sim::StepRecord &) {});
  }
  if (steps <= 0) return state.SkipWithError("the closed loop ran no step");
  Report(state, setup.scenario);
}

// The same run with one plant sub-step per controller step instead of the
// scenario's own count: how much of the time the plant's solver takes.
void WithoutRecordOneSubstep(benchmark::State &state) {
  SimulatorSetup setup;
  if (!setup.error.empty()) return state.SkipWithError(setup.error.c_str());
  setup.scenario.plant.substeps = 1.0;
  long steps = 0;
  for (auto _ : state) {
    steps = sim::RunClosedLoop(setup.scenario, setup.controller, [](const sim::StepRecord &) {});
  }
  if (steps <= 0) return state.SkipWithError("the closed loop ran no step");
  Report(state, setup.scenario);
}

// The same run with the switching bridge: PWM instants and the exact
// response to each.
void WithoutRecordSwitching(benchmark::State &state) {
  SimulatorSetup setup;
  if (!setup.error.empty()) return state.SkipWithError(setup.error.c_str());
  setup.scenario.plant.bridge = sim::BridgeModel::SWITCHING;
  long steps = 0;
  for (auto _ : state) {
    steps = sim::RunClosedLoop(setup.scenario, setup.controller, [](const sim::StepRecord &) {});
  }
  if (steps <= 0) return state.SkipWithError("the closed loop ran no step");
  Report(state, setup.scenario);
}

// The run as `tarvelo sim` makes it, plots aside: summary and the CSV record
// at the scenario's interval, written into the scratch folder.
void WithDefaultRecord(benchmark::State &state) {
  SimulatorSetup setup;
  if (!setup.error.empty()) return state.SkipWithError(setup.error.c_str());
  sim::SessionOptions options;
  options.folder = ".";
  for (auto _ : state) {
    sim::SessionResult result;
    std::string error;
    if (!sim::RunScenarioSession(setup.scenario, setup.controller, options, &result, &error)) {
      return state.SkipWithError(error.c_str());
    }
  }
  Report(state, setup.scenario);
}

BENCHMARK(WithoutRecord)->Name(kSimWithoutRecord)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WithoutRecordOneSubstep)
    ->Name(kSimWithoutRecordOneSubstep)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(WithoutRecordSwitching)
    ->Name(kSimWithoutRecordSwitching)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(WithDefaultRecord)->Name(kSimWithRecord)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarvelo::bench

// The parts of the per-step floor: the fast task's arithmetic, one sine and
// one cosine, and the input and output mapping every step does.
#include <benchmark/benchmark.h>

#include <cmath>

#include "arithmetic_floor.h"
#include "bench_names.h"
#include "numeric/trig.h"
#include "support/steady_controller.h"

namespace tarvelo::bench {
namespace {

void FastTaskArithmetic(benchmark::State &state) {
  // Reciprocals alternate between 600 and 1/600; the rest leave values alone.
  double chains[8] = {600.0, 600.0, 600.0, 600.0, 600.0, 600.0, 600.0, 600.0};
  for (auto _ : state) {
    RunFastTaskArithmetic(chains);
  }
  benchmark::DoNotOptimize(chains);
  constexpr OperationCount kN = kFastTaskTotal;
  state.counters["ops"] = kN.addSub + kN.mul + kN.div + kN.roundToSingle + kN.compare + kN.convert;
}

// The loop angle as the phase-locked loop moves it at 50 Hz, written as the
// loop writes it, so the compiler treats the pair alike.
void SineAndCosine(benchmark::State &state) {
  constexpr double kTwoPi = 6.2831854820251465;
  double theta = 0.0;
  for (auto _ : state) {
    theta = 50.0 * kTwoPi * 0.0003 + theta;
    if (theta >= kTwoPi) theta -= kTwoPi;
    double s = std::sin(theta);
    double c = std::cos(theta);
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(c);
  }
}

// The library's own sine and cosine, which give the same bits on every
// build; what they cost above the C library's pair is above the floor.
void LibrarySineAndCosine(benchmark::State &state) {
  constexpr double kTwoPi = 6.2831854820251465;
  double theta = 0.0;
  for (auto _ : state) {
    theta = 50.0 * kTwoPi * 0.0003 + theta;
    if (theta >= kTwoPi) theta -= kTwoPi;
    double s = Sine(theta);
    double c = Cosine(theta);
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(c);
  }
}

void InputOutputMapping(benchmark::State &state) {
  SteadyController steady;
  if (!steady.error.empty()) return state.SkipWithError(steady.error.c_str());
  ConverterController &c = *steady.controller;
  const ReferenceInputs &run = StartupInputs();
  std::size_t k = 0;
  for (auto _ : state) {
    ScaleInputs(c, run.SteadyInputs(k++));
    MapOutputs(c, steady.outputs);
    benchmark::DoNotOptimize(steady.outputs);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(FastTaskArithmetic)->Name(kFloorArithmetic);
BENCHMARK(SineAndCosine)->Name(kFloorSinCos);
BENCHMARK(LibrarySineAndCosine)->Name(kLibrarySinCos);
BENCHMARK(InputOutputMapping)->Name(kFloorMapping);

}  // namespace
}  // namespace tarvelo::bench

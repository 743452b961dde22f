// FormatScientific8 / FormatFixed against glibc snprintf on the same values.
//
// Built as tarvelo_trace_format_bench with -DTARVELO_BUILD_BENCH=ON (see
// docs/performance.md).
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/trace_number_format.h"

namespace {

// Each Next advances state by a fixed step and mixes the result, so a given seed always yields the
// same sequence and every run benchmarks the same inputs.
struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits of a draw and scales them by 2^-53, giving a double in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1p-53; }
  double Uniform(double lo, double hi) { return lo + (hi - lo) * Unit(); }
};

// Indices wrap with i & (kValues - 1), which equals i % kValues only for a power of two; for
// example i = 4097 reads element 1.
constexpr std::size_t kValues = 4096;  // power of two

// Typical trace columns: grid voltages, currents, per-unit quantities,
// small errors, and zeros.
std::vector<double> TypicalValues() {
  SplitMix64 rng{1};
  std::vector<double> v(kValues);
  for (std::size_t i = 0; i < kValues; ++i) {
    // The six kinds come in turn, so every value with i % 6 == 4 is exactly zero.
    switch (i % 6) {
      case 0: v[i] = 325.0 * std::sin(rng.Uniform(0.0, 6.283185307179586)); break;
      case 1: v[i] = rng.Uniform(-40.0, 40.0); break;
      case 2: v[i] = rng.Uniform(0.9, 1.1); break;
      case 3: v[i] = rng.Uniform(-1e-3, 1e-3); break;
      case 4: v[i] = 0.0; break;
      default: v[i] = rng.Uniform(-2.0, 2.0); break;
    }
  }
  return v;
}

// Random bit patterns over the whole finite range.
std::vector<double> RandomBitValues() {
  SplitMix64 rng{2};
  std::vector<double> v;
  while (v.size() < kValues) {
    // Reinterprets the 64 raw bits as a double; infinities and NaNs are rejected and drawn again,
    // so the loop ends only with 4096 finite values.
    const double d = std::bit_cast<double>(rng.Next());
    if (std::isfinite(d)) v.push_back(d);
  }
  return v;
}

// Times in [0, 10) s on a 50 us grid.
std::vector<double> TimeValues() {
  std::vector<double> v(kValues);
  // Each value is a whole number of 50e-6 steps, consecutive ones 487 steps apart: i = 1 gives
  // 0.02435 s.
  for (std::size_t i = 0; i < kValues; ++i) v[i] = static_cast<double>(i * 487) * 50e-6;
  return v;
}

// Built once, on first call, and called before each timing loop, so generating the values is never
// timed.
const std::vector<double> &Typical() {
  static const std::vector<double> kV = TypicalValues();
  return kV;
}
const std::vector<double> &RandomBits() {
  static const std::vector<double> kV = RandomBitValues();
  return kV;
}
const std::vector<double> &Times() {
  static const std::vector<double> kV = TimeValues();
  return kV;
}

// The value set is a template argument, so one body benchmarks each set under its own name.
template <const std::vector<double> &(*Values)()>
void BmFormatScientific8(benchmark::State &state) {
  const std::vector<double> &v = Values();
  char buf[tarvelo::kScientificMaxChars];
  std::size_t i = 0;
  for (auto _ : state) {
    char *end = tarvelo::FormatScientific8(v[i++ & (kValues - 1)], buf);
    // DoNotOptimize and ClobberMemory keep the compiler from dropping the formatting call, whose
    // result is otherwise unused.
    benchmark::DoNotOptimize(end);
    benchmark::ClobberMemory();
  }
}

template <const std::vector<double> &(*Values)()>
void BmSnprintf8e(benchmark::State &state) {
  const std::vector<double> &v = Values();
  char buf[64];
  std::size_t i = 0;
  for (auto _ : state) {
    // Uses the same values and precision as the matching FormatScientific8 benchmark, so the two
    // times compare directly.
    int n = std::snprintf(buf, sizeof buf, "%.8e", v[i++ & (kValues - 1)]);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
}

template <int Decimals>
void BmFormatFixedTime(benchmark::State &state) {
  const std::vector<double> &v = Times();
  char buf[tarvelo::kFixedMaxChars];
  std::size_t i = 0;
  for (auto _ : state) {
    char *end = tarvelo::FormatFixed(v[i++ & (kValues - 1)], Decimals, buf);
    benchmark::DoNotOptimize(end);
    benchmark::ClobberMemory();
  }
}

template <int Decimals>
void BmSnprintfFixedTime(benchmark::State &state) {
  const std::vector<double> &v = Times();
  char buf[64];
  std::size_t i = 0;
  for (auto _ : state) {
    int n = std::snprintf(buf, sizeof buf, "%.*f", Decimals, v[i++ & (kValues - 1)]);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BmFormatScientific8<Typical>)->Name("FormatScientific8/typical");
BENCHMARK(BmSnprintf8e<Typical>)->Name("snprintf_%.8e/typical");
BENCHMARK(BmFormatScientific8<RandomBits>)->Name("FormatScientific8/random_bits");
BENCHMARK(BmSnprintf8e<RandomBits>)->Name("snprintf_%.8e/random_bits");
BENCHMARK(BmFormatFixedTime<8>)->Name("FormatFixed8/time");
BENCHMARK(BmSnprintfFixedTime<8>)->Name("snprintf_%.8f/time");
BENCHMARK(BmFormatFixedTime<6>)->Name("FormatFixed6/time");
BENCHMARK(BmSnprintfFixedTime<6>)->Name("snprintf_%.6f/time");

}  // namespace

// BENCHMARK_MAIN supplies main, which parses the benchmark flags and runs every registered
// benchmark.
BENCHMARK_MAIN();

/*
 * Keeps each benchmark's real and processor time per iteration, in nanoseconds, as Google
 * Benchmark reports its runs, then prints ratios derived from them. ReportRuns files each
 * successful run under its function name, in median for median aggregates and in iteration
 * otherwise, before the console reporter prints as usual. Find prefers the median entry and every
 * reader goes through it, so PrintSummary belongs after the benchmarks have run. A summary line
 * appears only when all the times it uses were found.
 */
#include "summary_reporter.h"

#include <cstdio>

#include "bench_names.h"

namespace tarvelo::bench {

void SummaryReporter::ReportRuns(const std::vector<Run> &runs) {
  for (const Run &run : runs) {
    // Failed runs are dropped, so Find returns nothing for them and any summary line that needs
    // them is left out.
    if (run.error_occurred) continue;
    // The multiplier is units per second, so for microseconds toNs is 1e9 / 1e6 = 1000 and 2.5 us
    // becomes 2500 ns.
    const double toNs = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    // A benchmark without the simulated-seconds counter gets 0, which the real-time lines below
    // skip.
    const auto simulated = run.counters.find(kSimulatedSecondsCounter);
    const Times times{run.GetAdjustedRealTime() * toNs, run.GetAdjustedCPUTime() * toNs,
                      simulated == run.counters.end() ? 0.0 : simulated->second.value};
    const std::string &name = run.run_name.function_name;
    // Aggregates other than the median are discarded; among plain repetitions the last one
    // reported overwrites the earlier ones.
    if (run.run_type == Run::RT_Aggregate) {
      if (run.aggregate_name == "median") median[name] = times;
    } else {
      iteration[name] = times;
    }
  }
  ConsoleReporter::ReportRuns(runs);
}

std::optional<SummaryReporter::Times> SummaryReporter::Find(const std::string &name) const {
  if (auto it = median.find(name); it != median.end()) return it->second;
  if (auto it = iteration.find(name); it != iteration.end()) return it->second;
  return std::nullopt;
}

std::optional<double> SummaryReporter::Nanoseconds(const std::string &name) const {
  if (auto times = Find(name)) return times->real;
  return std::nullopt;
}

std::optional<double> SummaryReporter::CpuNanoseconds(const std::string &name) const {
  if (auto times = Find(name)) return times->cpu;
  return std::nullopt;
}

void SummaryReporter::PrintSummary(std::ostream &out) const {
  char line[256];
  const auto arithmetic = Nanoseconds(kFloorArithmetic);
  const auto sinCos = Nanoseconds(kFloorSinCos);
  const auto mapping = Nanoseconds(kFloorMapping);
  const auto steady = Nanoseconds(kStepSteadyState);
  out << "\nSummary (same run)\n";
  if (arithmetic && sinCos && mapping) {
    // Traced: 12 ns arithmetic, 30 ns sin/cos and 3 ns mapping give (12 + 30) / 6 + 3 = 10 ns.
    const double floor = (*arithmetic + *sinCos) / 6.0 + *mapping;
    std::snprintf(line, sizeof line,
                  "  arithmetic floor per step: (%.1f + %.1f) / 6 + %.1f = %.1f ns\n", *arithmetic,
                  *sinCos, *mapping, floor);
    out << line;
    if (steady) {
      // A 25 ns step over that 10 ns floor prints as 2.50 x.
      std::snprintf(line, sizeof line,
                    "  amortised steady-state step: %.1f ns = %.2f x floor "
                    "(bar: <= 40 ns and <= 3 x)\n",
                    *steady, *steady / floor);
      out << line;
    }
  }
  const auto fast = Nanoseconds(kFastTask);
  const auto scale = Nanoseconds(kScaleInputs);
  if (fast && scale) {
    // Subtracts the separately timed scaling: 50 ns minus 8 ns prints 42.0 ns.
    std::snprintf(line, sizeof line, "  fast task without its input scaling: %.1f ns\n",
                  *fast - *scale);
    out << line;
  }
  // Wall-clock time includes waiting for the file system, which depends on
  // the machine's other work; processor time does not.
  const auto traced = Nanoseconds(kSecondTraced);
  const auto untraced = Nanoseconds(kSecondUntraced);
  const auto tracedCpu = CpuNanoseconds(kSecondTraced);
  const auto untracedCpu = CpuNanoseconds(kSecondUntraced);
  if (traced && untraced && tracedCpu && untracedCpu) {
    std::snprintf(line, sizeof line,
                  "  first simulated second, wall clock: traced %.3f ms, untraced %.3f ms, "
                  "ratio %.1f (bar: <= 3)\n",
                  *traced * 1e-6, *untraced * 1e-6, *traced / *untraced);
    out << line;
    std::snprintf(line, sizeof line,
                  "  first simulated second, processor: traced %.3f ms, untraced %.3f ms, "
                  "ratio %.1f\n",
                  *tracedCpu * 1e-6, *untracedCpu * 1e-6, *tracedCpu / *untracedCpu);
    out << line;
  }
  for (const auto &[name, bar] :
       {std::pair<const char *, double>{kSimWithoutRecord, 200.0},
        std::pair<const char *, double>{kSimWithoutRecordOneSubstep, 200.0},
        std::pair<const char *, double>{kSimWithRecord, 20.0},
        std::pair<const char *, double>{kSimWithoutRecordSwitching, 20.0}}) {
    const auto times = Find(name);
    if (!times || times->simulatedSeconds <= 0.0) continue;
    // Simulated seconds per iteration over wall seconds per iteration: 0.01 s simulated in 20000
    // ns, that is 2e-5 s, prints 500 x.
    std::snprintf(line, sizeof line, "  %s: %.0f x real time (bar: >= %.0f x)\n", name,
                  times->simulatedSeconds / (times->real * 1e-9), bar);
    out << line;
  }
  // Requiring a positive average time keeps the ratio from dividing by zero.
  if (const auto average = Find(kSimWithoutRecord), switching = Find(kSimWithoutRecordSwitching);
      average && switching && average->real > 0.0) {
    std::snprintf(line, sizeof line,
                  "  switching bridge / average bridge: %.2f x the wall time (bar: <= 10 x)\n",
                  switching->real / average->real);
    out << line;
  }
  out.flush();
}

}  // namespace tarvelo::bench

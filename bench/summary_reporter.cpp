#include "summary_reporter.h"

#include <cstdio>

#include "bench_names.h"

namespace tarvelo::bench {

void SummaryReporter::ReportRuns(const std::vector<Run> &runs) {
  for (const Run &run : runs) {
    if (run.error_occurred) continue;
    const double ns =
        run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
    const std::string &name = run.run_name.function_name;
    if (run.run_type == Run::RT_Aggregate) {
      if (run.aggregate_name == "median") medianNs_[name] = ns;
    } else {
      iterationNs_[name] = ns;
    }
  }
  ConsoleReporter::ReportRuns(runs);
}

std::optional<double> SummaryReporter::Nanoseconds(const std::string &name) const {
  if (auto it = medianNs_.find(name); it != medianNs_.end()) return it->second;
  if (auto it = iterationNs_.find(name); it != iterationNs_.end()) return it->second;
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
    const double floor = (*arithmetic + *sinCos) / 6.0 + *mapping;
    std::snprintf(line, sizeof line,
                  "  arithmetic floor per step: (%.1f + %.1f) / 6 + %.1f = %.1f ns\n",
                  *arithmetic, *sinCos, *mapping, floor);
    out << line;
    if (steady) {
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
    std::snprintf(line, sizeof line, "  fast task without its input scaling: %.1f ns\n",
                  *fast - *scale);
    out << line;
  }
  const auto traced = Nanoseconds(kSecondTraced);
  const auto untraced = Nanoseconds(kSecondUntraced);
  if (traced && untraced) {
    std::snprintf(line, sizeof line,
                  "  first simulated second: traced %.3f ms, untraced %.3f ms, ratio %.1f "
                  "(bar: <= 3)\n",
                  *traced * 1e-6, *untraced * 1e-6, *traced / *untraced);
    out << line;
  }
  out.flush();
}

}  // namespace tarvelo::bench

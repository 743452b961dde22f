// Console reporter that also keeps each benchmark's time, so the ratios the
// performance bars are stated in can be printed from one run, side by side.
#ifndef TARVELO_BENCH_SUMMARY_REPORTER_H
#define TARVELO_BENCH_SUMMARY_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tarvelo::bench {

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  explicit SummaryReporter(OutputOptions options) : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run> &runs) override;
  // ns per iteration of the benchmark registered under name: the median
  // when repetitions were asked for, otherwise the single run.
  std::optional<double> Nanoseconds(const std::string &name) const;
  // The same for the processor time of the benchmark's thread.
  std::optional<double> CpuNanoseconds(const std::string &name) const;
  // Prints the derived figures whose benchmarks ran.
  void PrintSummary(std::ostream &out) const;

 private:
  struct Times {
    double real;
    double cpu;
    double simulatedSeconds;  // 0 unless the benchmark reports it
  };
  std::optional<Times> Find(const std::string &name) const;
  std::map<std::string, Times> iteration;
  std::map<std::string, Times> median;
};

}  // namespace tarvelo::bench

#endif

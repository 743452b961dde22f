// Runs the controller benchmarks inside a scratch directory, with the
// library's console messages kept out of the report, and prints the ratios
// of the performance bars at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "summary_reporter.h"
#include "support/quiet_console.h"
#include "support/working_directory.h"

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tarvelo::testing::ScopedWorkingDirectory scratch;
  // Colours only for a terminal, decided before standard output is muted.
  const bool terminal = isatty(1) != 0;
  tarvelo::bench::QuietConsole console;
  tarvelo::bench::SummaryReporter reporter(terminal ? benchmark::ConsoleReporter::OO_ColorTabular
                                                    : benchmark::ConsoleReporter::OO_Tabular);
  reporter.SetOutputStream(&console.Stream());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary(console.Stream());
  benchmark::Shutdown();
  return 0;
}

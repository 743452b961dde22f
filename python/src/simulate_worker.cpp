// tarvelo_simulate_worker: runs one scenario through the run driver
// (run/scenario_session.h) in a process of its own, so that the controller
// library starts from its load values (it keeps process-wide values that all
// instances in a process share).
//
// usage: tarvelo_simulate_worker LIBRARY ORIGIN [RECORD_INTERVAL] [--grid-code CODE]...
//   reads the scenario's TOML text on standard input; writes on standard
//   output one line of JSON (run_report.h) followed by the record: rows x
//   columns native (little-endian) float64, row by row. Errors go to
//   standard error, with exit status 2 for the scenario (or a grid code), 3
//   for the library. Each grid code (a built-in name or a .toml path) gives
//   its verdict on the run, as `tarvelo check --grid-code` does.
//   A COMTRADE record, if the scenario asks for one, goes into the working
//   folder as <scenario name>.cfg and .dat. The controller's own console output goes to
//   controller_console.txt and its trace files into the working folder.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "gridcode/grid_code_reader.h"
#include "record/record_columns.h"
#include "report/report_series.h"
#include "report/scenario_results.h"
#include "run/check_criteria.h"
#include "run/console_capture.h"
#include "run/scenario_session.h"
#include "run_report.h"
#include "scenario/scenario_reader.h"
#include "tarvelo_loader.h"

namespace {

bool WriteAll(int fd, const char *data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Exit statuses the package turns into ScenarioError and LibraryError.
constexpr int kScenarioFailure = 2;
constexpr int kLibraryFailure = 3;

int Fail(const std::string &message, int status = kScenarioFailure) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  using namespace tarvelo;
  constexpr const char *kUsage =
      "usage: tarvelo_simulate_worker LIBRARY ORIGIN [RECORD_INTERVAL] [--grid-code CODE]...";
  if (argc < 3) return Fail(kUsage);
  const char *intervalText = nullptr;
  std::vector<std::string> codeNames;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--grid-code") {
      if (i + 1 == argc) return Fail(kUsage);
      codeNames.emplace_back(argv[++i]);
    } else if (intervalText == nullptr && i == 3) {
      intervalText = argv[i];
    } else {
      return Fail(kUsage);
    }
  }
  const std::string text(std::istreambuf_iterator<char>(std::cin), {});
  sim::Scenario scenario;
  std::string error;
  if (!sim::ReadScenario(text, argv[2], &scenario, &error)) return Fail(error);
  if (intervalText != nullptr) {
    char *end = nullptr;
    const double interval = std::strtod(intervalText, &end);
    if (*end != '\0' || !(interval > 0.0) || !std::isfinite(interval)) {
      return Fail(std::string("record_interval: expected a positive number of seconds, got '") +
                  intervalText + "'");
    }
    scenario.record.interval = interval;
  }
  std::vector<sim::GridCode> codes;
  for (const auto &name : codeNames) {
    sim::GridCode code;
    if (!sim::LoadGridCode(name, &code, &error)) return Fail(error);
    if (code.status == sim::GridCodeStatus::TEMPLATE) {
      return Fail(code.name + " (" + code.origin +
                  ") is a template without values: enter them first (docs/gridcodes.md)");
    }
    codes.push_back(code);
  }
  // The package runs every scenario from standstill; a record that said
  // otherwise would not be of the run asked for.
  if (scenario.startRunning) {
    return Fail(
        "[initial] state = \"running\": the Python package runs scenarios from standstill; "
        "run it with `tarvelo sim --from-steady`, or leave out [initial]");
  }
  ControllerLibrary library;
  if (!LoadControllerLibrary(argv[1], &library, &error)) return Fail(error, kLibraryFailure);

  python::RunReport report;
  report.columns = sim::SelectColumns(scenario.record.signals);
  const long decimation =
      std::max(1L, std::lround(scenario.record.interval / sim::kControllerStep));
  std::vector<double> rows;
  const long steps = std::lround(scenario.duration / sim::kControllerStep);
  rows.reserve(static_cast<std::size_t>((steps / decimation + 1)) * report.columns.size());

  const int data = dup(STDOUT_FILENO);
  sim::ConsoleCapture capture;
  if (!sim::StartConsoleCapture(&capture, "controller_console.txt", &error)) return Fail(error, 1);
  const auto started = std::chrono::steady_clock::now();
  // The voltages at the connection over each event, for the codes' points.
  sim::ReportSeries series;
  if (!codes.empty()) sim::StartReportSeries(&series, scenario);
  // The run driver writes the COMTRADE record the scenario asks for into the
  // working folder; the rows come back here instead of a CSV file.
  sim::SessionOptions options;
  options.folder = ".";
  options.csv = false;
  long step = 0;
  options.observer = [&](const sim::StepRecord &record) {
    if (!codes.empty()) sim::CollectReportStep(&series, record);
    if (step++ % decimation != 0) return;
    for (const auto *column : report.columns) rows.push_back(column->value(record));
  };
  sim::SessionResult session;
  const bool ran = sim::RunScenarioSession(
      scenario, {library.init, library.step, library.terminate}, options, &session, &error);
  sim::StopConsoleCapture(&capture);
  if (!ran) return Fail(error, 1);
  report.steps = session.steps;
  UnloadControllerLibrary(&library);
  report.summary = session.summary;
  report.criteria = sim::EvaluateCriteria(scenario, report.summary);
  report.outcome = sim::OutcomeName(sim::Outcome(scenario, report.criteria));
  if (!codes.empty()) {
    const auto points = sim::TestedPoints(scenario, report.summary, codes, &series);
    report.codeVerdicts =
        sim::CodeVerdictsJson(sim::CodeVerdicts(scenario, report.summary, points, codes));
  }
  report.rows = static_cast<long>(rows.size() / std::max<std::size_t>(1, report.columns.size()));
  report.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const std::string header = python::RunReportJson(report) + "\n";
  if (!WriteAll(data, header.data(), header.size()) ||
      !WriteAll(data, reinterpret_cast<const char *>(rows.data()), rows.size() * sizeof(double))) {
    return Fail("cannot write the results", 1);
  }
  close(data);
  return 0;
}

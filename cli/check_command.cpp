// tarvelo check: runs a set of scenarios (by default every built-in one),
// each in a process of its own so that every run starts with the library
// freshly loaded (the controller keeps process-wide variables that a new
// instance does not reset), and prints a pass/fail table; with --report,
// also the compliance report (results.json, report.html, report.pdf).
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "check_report.h"
#include "cli_text.h"
#include "commands.h"
#include "common/embedded_files.h"
#include "console_text.h"
#include "gridcode/grid_code_reader.h"
#include "gridcode/verdict.h"
#include "output_folder.h"
#include "pq/pq_report.h"
#include "pq/steadiness.h"
#include "report/report_series.h"
#include "report/scenario_results.h"
#include "run/check_criteria.h"
#include "run/console_capture.h"
#include "run/event_timing.h"
#include "run/plots.h"
#include "run/scenario_session.h"
#include "scenario/builtin_scenarios.h"
#include "scenario_options.h"
#include "steady_controller.h"
#include "tarvelo_loader.h"

namespace tarvelo {
namespace {

// Printed together with kSteadyOptionsUsage: to stdout for -h or --help (exit 0), and to stderr
// after an unknown option (exit 2).
constexpr const char *kUsage =
    "usage: tarvelo check [SCENARIO...] [options]\n"
    "\n"
    "Runs each SCENARIO (a .toml file or a built-in name; default: every built-in\n"
    "scenario) in a fresh process and prints a pass/fail table against the\n"
    "scenario's [check] criteria. Exit status 1 if a scenario fails, or passes\n"
    "although it is marked as an expected failure. With --grid-code, each code\n"
    "gives its own verdict per scenario (compliant, not compliant, not assessable,\n"
    "not applicable), which no expected failure hides, and the exit status is 1\n"
    "also when any code given is not met (not compliant or not assessable).\n"
    "Exit status 2 for bad input.\n"
    "\n"
    "options:\n"
    "  -o, --output DIR   output folder, one sub-folder per scenario (default: check-out;\n"
    "                     when that holds results, the next free check-out-2, -3, ...)\n"
    "      --force        write into an -o or --report folder that already holds results\n"
    "  -j, --jobs N       scenarios run at the same time (default: processors)\n"
    "      --records      also write each scenario's CSV record\n"
    "      --plots        also write the plots (implies --records)\n"
    "      --pq           also the harmonics at the connection over each scenario's steady\n"
    "                     window (its steady_window, else the half second before its first\n"
    "                     event) against IEEE 519-2022 and 1547-2018 (as tarvelo pq; shown,\n"
    "                     not a pass/fail criterion); names the scenarios without one\n"
    "      --set KEY=VALUE  change one value of every scenario (repeatable), as in tarvelo sim;\n"
    "                     KEY= (empty) removes KEY\n"
    "      --unset KEY    remove one key from every scenario (repeatable); a scenario that\n"
    "                     then does not read is reported as an input error, the others run\n"
    "      --report DIR   write the compliance report: DIR/results.json and DIR/report.html\n"
    "                     (one self-contained page); the scenario folders go into DIR unless -o\n"
    "      --pdf          with --report, also DIR/report.pdf (needs Debian's chromium)\n"
    "      --grid-code FILE|NAME  judge the runs against this grid code (repeatable): each\n"
    "                     tested point in its zones (stay connected, trip in time) and its\n"
    "                     performance requirements. Built-in: ieee1547_2018_cat2,\n"
    "                     nerc_prc024_3, entsoe_rfg_ppm (example values); templates\n"
    "                     without values: nerc_prc029_1, ieee2800_2022. Without it the\n"
    "                     report draws the codes with values\n"
    "      --library PATH controller library (default: $TARVELO_DLL, or beside the program);\n"
    "                     --dll is the same option\n";

// One scenario named on the command line. RunCheckCommand fills it, Launch forks its child,
// CollectOne gathers the child's lines into report, and the table, the code tallies and the report
// entries are all parsed back from those lines.
struct Job {
  sim::Scenario scenario;
  std::string folder;
  // Stays -1 for a job with an input error, since such a job is never launched.
  pid_t pid = -1;
  // Read end of the child's pipe; CollectOne closes it once it reaches end of file.
  int pipeRead = -1;
  std::string report;  // what the child wrote back
  // Filled by waitpid; a job that never ran keeps 0, so WIFSIGNALED is false for it.
  int status = 0;
  // Why the scenario did not read with the --set/--unset changes (it reads
  // without them): it is not run and is reported as an input error.
  std::string inputError;
};

// Copied into each child by fork, so RunChild sees the same values the parent parsed.
struct Options {
  bool records = false;
  bool plots = false;
  bool pq = false;
  std::string libraryPath;
  SteadyStartOptions steady;
  // True exactly when --report named a folder.
  bool report = false;
  // The codes drawn in the report; held against the runs only if given.
  std::vector<sim::GridCode> codes;
  // True only with --grid-code; then codes are judged, printed per code and can set exit status 1.
  // Otherwise codes are only drawn in the report.
  bool explicitCodes = false;
};

// The scenario's entry in results.json, when its run gave nothing.
std::string ErrorEntry(const sim::Scenario &scenario, const std::vector<std::string> &errors) {
  // Only the scenario, the ERROR outcome and the errors are set; every other fact stays at its
  // default.
  sim::ScenarioResultFacts facts;
  facts.scenario = &scenario;
  facts.outcome = "ERROR";
  facts.errors = errors;
  return sim::ScenarioResultJson(facts);
}

// The harmonics at the connection over the scenario's steady window, as
// `tarvelo pq` gives them, written into the scenario's folder; one line
// for the table. False, with the line saying why, when the run has no
// steady window: the converter not running and connected throughout, or a
// transient in it.
bool PowerQuality(const Job &job, const sim::SessionResult &result, std::string *line) {
  // SteadyWindow gives from and to; this function only phrases and checks that window.
  double from = 0.0, to = 0.0;
  sim::SteadyWindow(job.scenario, &from, &to);
  // steadyFrom >= 0 means the scenario set its own window. Otherwise a window ending before the
  // duration lies before an event: a 10 s scenario with to = 3 reads "the half second before its
  // first event,".
  const char *which = job.scenario.steadyFrom >= 0.0 ? "its steady_window"
                      : to < job.scenario.duration   ? "the half second before its first event,"
                                                     : "the half second before its end,";
  // snprintf truncates rather than overruns if the text is longer than the buffer.
  char window[160];
  std::snprintf(window, sizeof window, "%s %.2f to %.2f s", which, from, to);
  const sim::RunSummary &s = result.summary;
  // Empty phase-0 current samples, or a summary that marks the window invalid, both end the
  // analysis here without writing any file.
  if (result.pqCurrent.samples[0].empty() || !s.steadyWindowValid) {
    *line = std::string("no steady window: not running and connected throughout ") + window +
            ": not analysed";
    return false;
  }
  const sim::PlantParameters &plant = job.scenario.plant;
  sim::PqSettings settings;
  settings.fundamental = plant.gridFrequency;
  settings.iscIl = plant.shortCircuitRatio;
  // Line current from P / (sqrt(3) * V): a plant with 1,000,000 and 400 gives about 1443.
  settings.baseCurrent = plant.ratedPower / (std::sqrt(3.0) * plant.gridVoltage);
  std::string error;
  // Every embedded limit file has to read; the first one that fails ends the analysis, with its
  // error as the table line.
  for (const sim::EmbeddedFile &f : sim::HarmonicLimitFiles()) {
    sim::DistortionLimits l;
    if (!sim::ReadDistortionLimits(f.text, std::string(f.name) + ".toml", &l, &error)) {
      *line = error;
      return false;
    }
    settings.limits.push_back(l);
  }
  sim::SpectrumAnalysis current, voltage;
  // Both spectra use the same window. Because of ||, the voltage is skipped once the current
  // fails, and error then holds the current's message.
  if (!sim::AnalyseSpectrum(result.pqCurrent, settings.fundamental, from, to, &current, &error) ||
      !sim::AnalyseSpectrum(result.pqVoltage, settings.fundamental, from, to, &voltage, &error)) {
    *line = "no steady window: " + error + ": not analysed";
    return false;
  }
  // Steadiness is judged over the span the current analysis actually used (current.from to
  // current.to), which is the span printed in the table line.
  const sim::Steadiness steadiness =
      sim::CheckSteadiness(result.pqCurrent, result.pqVoltage, settings.fundamental,
                           settings.baseCurrent, current.from, current.to);
  if (!steadiness.steady) {
    *line =
        std::string("no steady window: in ") + window + ", " + steadiness.reason + ": not analysed";
    return false;
  }
  sim::PqResult pq;
  sim::BuildPqReport(current, voltage, steadiness, settings, &pq);
  // Each temporary stream writes and closes at the end of its statement; a failed write is not
  // detected here.
  std::ofstream(job.folder + "/pq_summary.txt") << pq.text;
  std::ofstream(job.folder + "/pq_harmonics.csv") << pq.harmonicsCsv;
  std::ofstream(job.folder + "/pq_interharmonics.csv") << pq.interharmonicsCsv;
  // THD and TDD report the worst phase: each starts at 0 and takes the maximum over the phases.
  double thd = 0.0, tdd = 0.0;
  for (const sim::PhaseSpectrum &p : current.phases) {
    thd = std::max(thd, sim::TotalHarmonicDistortion(p));
    tdd = std::max(tdd, sim::TotalDemandDistortion(p, settings.baseCurrent));
  }
  char text[300];
  // The to_string temporary lives until the end of the full expression, so its c_str stays valid
  // for this snprintf.
  std::snprintf(text, sizeof text,
                "current THD %.3f %%, TDD %.3f %% over %.2f to %.2f s: %s (pq_summary.txt)",
                100.0 * thd, 100.0 * tdd, current.from, current.to,
                pq.exceeded == 0   ? "within IEEE 519-2022 and 1547-2018"
                : pq.exceeded == 1 ? "1 limit exceeded"
                                   : (std::to_string(pq.exceeded) + " limits exceeded").c_str());
  *line = text;
  return true;
}

// Runs in the child: one scenario, results written to `out` as lines of
// tab-separated fields.
int RunChild(const Job &job, const Options &options, int out) {
  // Each send writes one newline-ended record of tab-separated fields, which the parent splits
  // with Fields. The result of write is ignored, so a lost line only shows up as a missing field
  // in the parent.
  auto send = [&](const std::string &line) {
    const std::string text = line + "\n";
    const ssize_t ignored = write(out, text.data(), text.size());
    (void)ignored;
  };
  // Running inside the scenario folder makes every relative file land there; for the same reason
  // the parent makes the library path absolute.
  if (chdir(job.folder.c_str()) != 0) {
    send("error\tcannot enter " + job.folder);
    return 1;
  }
  std::string error;
  // The library is loaded in the child only, so each scenario starts with the library's
  // process-wide state fresh.
  ControllerLibrary library;
  if (!LoadControllerLibrary(options.libraryPath, &library, &error)) {
    send("error\t" + error);
    return 1;
  }
  sim::Plotter plotter;
  // If the plotter does not start, plots stay off for this run without an error line.
  const bool plots = options.plots && sim::StartPlotter(&plotter, job.folder, job.scenario, &error);
  sim::ConsoleCapture capture;
  const std::string consoleRaw = job.folder + "/controller_console.raw";
  // Capture has to begin before the session so the controller's console output reaches the raw
  // file; it is converted to text after the run.
  if (!sim::StartConsoleCapture(&capture, consoleRaw, &error)) {
    send("error\t" + error);
    return 1;
  }
  sim::SessionOptions session;
  session.folder = job.folder;
  // Plots need the CSV as well, matching "--plots implies --records".
  session.csv = options.records || options.plots;
  sim::ReportSeries series;
  // The series is kept whenever there is a report or explicit codes, since TestedPoints reads it
  // below.
  const bool reportSeries = options.report || options.explicitCodes;
  if (reportSeries) sim::StartReportSeries(&series, job.scenario);
  // Called for every step. It captures series and plotter by reference, and both live until
  // RunScenarioSession returns.
  session.observer = [&](const sim::StepRecord &step) {
    if (reportSeries) sim::CollectReportStep(&series, step);
    if (plots) sim::RecordPlotStep(&plotter, step);
  };
  session.pqSamples = options.pq;
  sim::SteadyStartSetup steady;
  steady.cacheFolder = options.steady.cacheFolder;
  // A steady start is taken when the command line asks for it or the scenario's startRunning is
  // set.
  const bool fromSteady = options.steady.wanted || job.scenario.startRunning;
  if (fromSteady) {
    // The built-in controller opened here is closed right after the session, whether or not the
    // run succeeded.
    if (!CheckLibraryForSteadyStart(options.libraryPath, &error) ||
        !OpenBuiltInController(&steady.controller, &error)) {
      send("error\t" + error);
      return 1;
    }
    session.steady = &steady;
  }
  sim::SessionResult result;
  // The session calls the loaded library through its init, step and terminate entry points.
  const bool ok = sim::RunScenarioSession(
      job.scenario, {library.init, library.step, library.terminate}, session, &result, &error);
  // Cleanup runs before ok is checked, so controller_console.txt exists even for a run that
  // failed.
  if (fromSteady) CloseBuiltInController(&steady.controller);
  sim::StopConsoleCapture(&capture);
  WriteConsoleText(consoleRaw, job.folder + "/controller_console.txt");
  // A failed run drops its unfinished plots and reports only the error line.
  if (!ok) {
    sim::CancelPlotter(&plotter);
    send("error\t" + error);
    return 1;
  }
  // A run from standstill, as asked, keeps the summary as it always was.
  const std::string startLine = fromSteady ? sim::DescribeRunStart(result.start) + "\n" : "";
  std::ofstream(job.folder + "/summary.txt") << startLine << sim::FormatSummary(result.summary);
  // Always sent; the parent shows it only when it differs from the description of a default
  // RunStart.
  send("start\t" + sim::DescribeRunStart(result.start));
  if (!result.start.note.empty()) send("start\t" + result.start.note);
  if (plots)
    sim::FinishPlots(&plotter, job.folder, sim::DisturbanceWindows(result.summary), &error);
  // The scenario's own criteria give its outcome (and its expected
  // failure); each grid code gives a verdict of its own beside it.
  const auto criteria = sim::EvaluateCriteria(job.scenario, result.summary);
  // Points are computed for options.codes even when those codes only serve the report.
  const auto points = sim::TestedPoints(job.scenario, result.summary, options.codes, &series);
  const auto verdicts = sim::CodeVerdicts(job.scenario, result.summary, points, options.codes);
  // The outcome name (PASS, FAIL, XFAIL, XPASS, ...) is matched as text by the parent's counters.
  const std::string outcome = sim::OutcomeName(sim::Outcome(job.scenario, criteria));
  std::string powerQuality;
  // PowerQuality runs only with --pq; otherwise powerQuality stays empty and analysed is false.
  const bool analysed = options.pq && PowerQuality(job, result, &powerQuality);
  // result.json is written only with --report; the parent reads it back as the scenario's report
  // entry.
  if (options.report) {
    sim::ScenarioResultFacts facts;
    facts.scenario = &job.scenario;
    facts.summary = &result.summary;
    facts.criteria = criteria;
    facts.outcome = outcome;
    facts.wallSeconds = result.wallSeconds;
    facts.points = points;
    facts.codeVerdicts = verdicts;
    facts.seriesMembers = sim::ReportSeriesJson(series);
    facts.powerQuality = powerQuality;
    std::ofstream(job.folder + "/result.json", std::ios::binary) << sim::ScenarioResultJson(facts);
  }
  for (const auto &c : criteria) {
    // The second field is "-" when not assessable, "1" when passed and "0" when failed; the parent
    // needs at least four fields.
    send(std::string("criterion\t") +
         (!c.assessable ? "-"
          : c.passed    ? "1"
                        : "0") +
         "\t" + c.name + "\t" + c.detail);
  }
  for (const auto &v : verdicts) {
    std::string counts;
    // The four counts follow the code name and verdict index, giving seven fields, e.g. code,
    // name, 0, 3, 0, 1, 0; the parent accepts a code line only with more than six.
    for (int k = 0; k < 4; ++k) counts += "\t" + std::to_string(v.counts[k]);
    send("code\t" + v.code + "\t" + std::to_string(static_cast<int>(v.verdict)) + counts);
    for (const auto &f : v.findings) send("finding\t" + v.code + "\t" + f);
  }
  // A run begun at its steady state starts connected: its connection lies
  // before the first step it saw.
  if (!result.start.steady) {
    for (const auto &warning : sim::EventsBeforeConnection(job.scenario, result.summary))
      send("warning\t" + warning);
  }
  // The flag tells the parent whether to list the scenario as analysed or as without a window.
  if (options.pq) send(std::string("pq\t") + (analysed ? "1" : "0") + "\t" + powerQuality);
  send("outcome\t" + outcome);
  char wall[64];
  std::snprintf(wall, sizeof wall, "wall\t%.3f", result.wallSeconds);
  send(wall);
  // Simulated time excludes what a steady start skipped: a 10 s scenario begun at 2.5 s sends
  // 7.50.
  std::snprintf(wall, sizeof wall, "simulated\t%.2f", job.scenario.duration - result.start.time);
  send(wall);
  return 0;
}

// Returns false if the pipe or fork fails. On success the job holds the child's pid and the pipe's
// read end, and the child's exit code comes from RunChild.
bool Launch(Job *job, const Options &options) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  // Flushing before fork keeps buffered output from being printed once by the parent and again by
  // the child.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The child keeps only the write end.
    close(fds[0]);
    const int code = RunChild(*job, options, fds[1]);
    close(fds[1]);
    std::fflush(stdout);
    // _exit leaves without running the exit handlers or static destructors of the parent's copied
    // state.
    _exit(code);
  }
  // The parent must close its copy of the write end, or the pipe would never reach end of file and
  // CollectOne would wait forever.
  close(fds[1]);
  job->pid = pid;
  job->pipeRead = fds[0];
  return true;
}

// Waits until one of the running jobs has finished (its pipe reaches end of
// file), collecting what the others have written meanwhile, and removes it.
void CollectOne(std::vector<Job *> *running) {
  // The pollfd list is rebuilt on every call, so index k matches running[k].
  std::vector<pollfd> fds;
  for (Job *job : *running) fds.push_back({job->pipeRead, POLLIN, 0});
  while (true) {
    // A failing poll, such as one interrupted by a signal, is simply retried.
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    for (std::size_t k = 0; k < fds.size(); ++k) {
      // Nonzero revents includes a hang-up, which the read below turns into end of file.
      if (fds[k].revents == 0) continue;
      Job *job = (*running)[k];
      char buffer[4096];
      // n == 0 (end of file) or n < 0 both mean the child is done; any positive count is appended
      // and polling continues.
      const ssize_t n = read(job->pipeRead, buffer, sizeof buffer);
      if (n > 0) {
        job->report.append(buffer, static_cast<size_t>(n));
        continue;
      }
      close(job->pipeRead);
      // Reaping here stores the exit or signal status that the table and report inspect later.
      waitpid(job->pid, &job->status, 0);
      // Exactly one job is removed per call; the caller launches a replacement before waiting
      // again.
      running->erase(running->begin() + static_cast<long>(k));
      return;
    }
  }
}

// Splits on tabs and keeps empty middle fields. A final empty field after a trailing tab is
// dropped, and an empty line gives no fields, e.g. "outcome\tPASS" gives {"outcome", "PASS"}.
std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

}  // namespace

// Returns 0 when all is met, 1 for failures or unmet codes, and 2 for bad input or when nothing
// could start. argv[0] is the first argument after the command, as the command line built below
// shows.
int RunCheckCommand(int argc, char **argv) {
  std::vector<std::string> names;
  std::string folder = "check-out";
  Options options;
  // sysconf may return -1; the clamp after parsing raises that to 1.
  long jobs = sysconf(_SC_NPROCESSORS_ONLN);
  std::vector<sim::ScenarioOverride> overrides;
  std::vector<std::string> overrideTexts, codeNames;
  std::string reportFolder;
  bool outputGiven = false;
  bool pdf = false;
  bool force = false;
  std::string commandLine = "tarvelo check";
  // The command line as typed is recorded in the report settings.
  for (int i = 0; i < argc; ++i) commandLine += std::string(" ") + argv[i];
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument by advancing i, so the loop skips that value.
    auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
    std::string optionError;
    // Steady options are tried first. A true return means the argument was consumed, and a
    // non-empty error means its value was bad.
    if (ParseSteadyOption(argc, argv, &i, &options.steady, &optionError)) {
      if (!optionError.empty()) {
        std::fprintf(stderr, "tarvelo check: %s\n", optionError.c_str());
        return 2;
      }
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kSteadyOptionsUsage, stdout);
      return 0;
    } else if (std::string error;
               TakeScenarioOption(argc, argv, &i, &overrides, &error) != OptionTaken::NOT_MINE) {
      if (!error.empty()) {
        std::fprintf(stderr, "tarvelo check: %s\n", error.c_str());
        return 2;
      }
      overrideTexts.push_back(OverrideText(overrides.back()));
    } else if (arg == "-o" || arg == "--output" || arg == "--library" || arg == "--dll" ||
               arg == "-j" || arg == "--jobs" || arg == "--report" || arg == "--grid-code") {
      const char *v = value();
      if (v == nullptr) {
        std::fprintf(stderr, "tarvelo check: %s needs a value\n", arg.c_str());
        return 2;
      }
      if (arg == "--library" || arg == "--dll") {
        options.libraryPath = v;
      } else if (arg == "--report") {
        reportFolder = v;
      } else if (arg == "--grid-code") {
        codeNames.push_back(v);
      } else if (arg == "-j" || arg == "--jobs") {
        char *end = nullptr;
        jobs = std::strtol(v, &end, 10);
        // Rejects trailing text ("4x"), an empty number and values outside 1 to 1024, such as "0".
        if (end == v || *end != '\0' || jobs < 1 || jobs > 1024) {
          std::fprintf(stderr,
                       "tarvelo check: %s takes a whole number of jobs from 1 to 1024, not '%s'\n",
                       arg.c_str(), v);
          return 2;
        }
      } else {
        // The only options left in this branch are -o and --output.
        folder = v;
        outputGiven = true;
      }
    } else if (arg == "--force") {
      force = true;
    } else if (arg == "--records") {
      options.records = true;
    } else if (arg == "--plots") {
      options.plots = true;
    } else if (arg == "--pdf") {
      pdf = true;
    } else if (arg == "--pq") {
      options.pq = true;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "tarvelo check: unknown option '%s'\n", arg.c_str());
      std::fputs(kUsage, stderr);
      std::fputs(kSteadyOptionsUsage, stderr);
      return 2;
    } else {
      names.push_back(arg);
    }
  }
  if (jobs < 1) jobs = 1;
  // With no names given, every built-in scenario runs.
  if (names.empty()) names = sim::BuiltinScenarioNames();
  if (pdf && reportFolder.empty()) {
    std::fprintf(stderr, "tarvelo check: --pdf needs --report DIR\n");
    return 2;
  }
  options.report = !reportFolder.empty();
  // Without -o, the scenario folders go inside the report folder.
  if (options.report && !outputGiven) folder = reportFolder;
  // Grid codes: those given are held against the runs; without any, the
  // report draws every built-in one that has values.
  options.explicitCodes = !codeNames.empty();
  // Without --grid-code, the report draws every built-in code that has values; templates are
  // skipped instead of refused.
  if (!options.explicitCodes && options.report) {
    for (const auto &name : sim::BuiltinGridCodeNames()) {
      sim::GridCode code;
      std::string error;
      if (!sim::LoadGridCode(name, &code, &error)) {
        std::fprintf(stderr, "tarvelo check: %s\n", error.c_str());
        return 2;
      }
      if (code.status != sim::GridCodeStatus::TEMPLATE) options.codes.push_back(code);
    }
  }
  // Named codes must have values: a template stops the command with status 2.
  for (const auto &name : codeNames) {
    sim::GridCode code;
    std::string error;
    if (!sim::LoadGridCode(name, &code, &error)) {
      PrintLines(stderr, "tarvelo check: ", error);
      return 2;
    }
    if (code.status == sim::GridCodeStatus::TEMPLATE) {
      std::fprintf(stderr,
                   "tarvelo check: %s (%s) is a template without values: enter them first "
                   "(docs/gridcodes.md)\n",
                   code.name.c_str(), code.origin.c_str());
      return 2;
    }
    options.codes.push_back(code);
  }

  // Every scenario is read, and the library found, before anything runs.
  std::vector<Job> all;
  // All scenarios are loaded before any process starts, so bad input exits with 2 before anything
  // runs.
  for (const auto &name : names) {
    Job job;
    std::string error;
    if (!sim::LoadScenario(name, &job.scenario, &error, overrides)) {
      // A change applies to every scenario: one that refuses it, but reads
      // without it, is reported and the others still run.
      std::string plainError;
      // The retry without overrides separates a change the scenario refuses (kept as an input
      // error, the others still run) from a scenario that does not read at all (exit 2).
      if (!overrides.empty() && sim::LoadScenario(name, &job.scenario, &plainError)) {
        job.inputError = error;
        PrintLines(stderr, ("tarvelo check: " + name + ": ").c_str(), error);
        all.push_back(std::move(job));
        continue;
      }
      PrintLines(stderr, "tarvelo check: ", error);
      return 2;
    }
    for (const auto &warning : job.scenario.warnings)
      std::fprintf(stderr, "tarvelo check: %s\n", warning.c_str());
    all.push_back(std::move(job));
  }
  // With no --library or --dll, the default path is used.
  if (options.libraryPath.empty()) options.libraryPath = DefaultLibraryPath();
  // Each run works in its own folder: a relative path must not depend on it.
  options.libraryPath = std::filesystem::absolute(options.libraryPath).string();
  if (options.steady.wanted) {
    std::string error;
    if (!CheckLibraryForSteadyStart(options.libraryPath, &error)) {
      std::fprintf(stderr, "tarvelo check: %s\n", error.c_str());
      return 2;
    }
  }
  {
    ControllerLibrary probe;
    std::string error;
    // Probing in a child keeps this process free of the library's state.
    const pid_t pid = fork();
    // The child's exit code carries the result. On failure the parent loads the library once more
    // only to get the message, just before returning 2.
    if (pid == 0) _exit(LoadControllerLibrary(options.libraryPath, &probe, &error) ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      LoadControllerLibrary(options.libraryPath, &probe, &error);
      std::fprintf(stderr, "tarvelo check: %s\n", error.c_str());
      return 2;
    }
  }
  {
    std::string error;
    const bool given = outputGiven || options.report;
    // ChooseOutputFolder may return another folder name; given tells it the folder came from -o or
    // --report.
    if (!ChooseOutputFolder(folder, given, force, &folder, &error)) {
      std::fprintf(stderr, "tarvelo check: %s\n", error.c_str());
      return 2;
    }
    // The report then follows whatever folder was actually chosen.
    if (options.report && !outputGiven) reportFolder = folder;
  }
  // Repeated scenario names get numbered folders: the first "a" stays "a", the second becomes
  // "a_2", the third "a_3".
  std::map<std::string, int> seen;
  for (auto &job : all) {
    if (!job.inputError.empty()) continue;
    std::string name = job.scenario.name;
    if (seen[name]++ > 0) name += "_" + std::to_string(seen[job.scenario.name]);
    job.folder =
        std::filesystem::absolute(std::filesystem::path(folder) / name).lexically_normal().string();
    std::error_code ec;
    std::filesystem::create_directories(job.folder, ec);
    if (ec) {
      std::fprintf(stderr, "tarvelo check: cannot create %s\n", job.folder.c_str());
      return 2;
    }
  }

  // Keeps up to jobs children running, skipping input-error jobs, and waits for one to finish
  // before launching more. The Job pointers stay valid because all is not resized here.
  const auto started = std::chrono::steady_clock::now();
  std::size_t next = 0;
  std::vector<Job *> running;
  while (next < all.size() || !running.empty()) {
    while (next < all.size() && static_cast<long>(running.size()) < jobs) {
      if (!all[next].inputError.empty()) {
        ++next;
        continue;
      }
      if (!Launch(&all[next], options)) {
        std::fprintf(stderr, "tarvelo check: cannot start a process\n");
        return 2;
      }
      running.push_back(&all[next++]);
    }
    if (!running.empty()) CollectOne(&running);
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // Indexed PASS, FAIL, XFAIL, XPASS; input errors and errors are counted separately.
  int counts[4] = {0, 0, 0, 0};
  int errors = 0;
  int inputErrors = 0;
  // Per requested code: its verdicts over the scenarios and the points by verdict.
  struct CodeTally {
    std::vector<sim::Verdict> verdicts;
    int points[4] = {0, 0, 0, 0};
  };
  std::map<std::string, CodeTally> tallies;
  std::vector<std::string> pqAnalysed, pqNone;
  std::printf("%-28s %-6s %8s %8s\n", "scenario", "result", "sim [s]", "wall [s]");
  for (const auto &job : all) {
    std::string outcome = "ERROR";
    std::string wallText = "-";
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.2f", job.scenario.duration);
    // Replaced by the child's simulated line; a run that sent none shows the full duration.
    std::string simulatedText = duration;  // s, less when begun at a steady state
    std::vector<std::string> lines;
    std::stringstream in(job.report);
    std::string line;
    bool pqSeen = false;
    while (std::getline(in, line)) {
      const auto f = Fields(line);
      if (f.empty()) continue;
      if (f[0] == "outcome" && f.size() > 1) outcome = f[1];
      if (f[0] == "wall" && f.size() > 1) wallText = f[1];
      if (f[0] == "simulated" && f.size() > 1) simulatedText = f[1];
      if (f[0] == "criterion" && f.size() > 3) {
        lines.push_back(std::string(f[1] == "1"   ? "    ok    "
                                    : f[1] == "-" ? "    NOT ASSESSABLE"
                                                  : "    FAILED") +
                        " " + f[2] + ": " + f[3]);
      }
      // A verdict index outside 0 to 3 is treated as not assessable; atoi gives 0 for a
      // non-number.
      if (f[0] == "code" && f.size() > 6) {
        const int index = std::atoi(f[2].c_str());
        const auto verdict = index >= 0 && index < 4 ? static_cast<sim::Verdict>(index)
                                                     : sim::Verdict::NOT_ASSESSABLE;
        CodeTally &tally = tallies[f[1]];
        tally.verdicts.push_back(verdict);
        int points = 0;
        // The per-scenario total, e.g. counts 3, 0, 1, 0 print "(4 points)".
        for (int k = 0; k < 4; ++k) points += std::atoi(f[3 + k].c_str());
        for (int k = 0; k < 4; ++k) tally.points[k] += std::atoi(f[3 + k].c_str());
        std::string verdictText = sim::VerdictName(verdict);
        if (verdict == sim::Verdict::NOT_COMPLIANT) verdictText = "NOT COMPLIANT";
        lines.push_back("    " + f[1] + ": " + verdictText + " (" + std::to_string(points) +
                        (points == 1 ? " point)" : " points)"));
      }
      if (f[0] == "finding" && f.size() > 2) lines.push_back("        " + f[2]);
      // A default RunStart's description marks an ordinary run, so only runs that started
      // differently get a line.
      if (f[0] == "start" && f.size() > 1 && f[1] != sim::DescribeRunStart(sim::RunStart{}))
        lines.push_back("    " + f[1]);
      if (f[0] == "error" && f.size() > 1) lines.push_back("    error: " + f[1]);
      if (f[0] == "warning" && f.size() > 1) lines.push_back("    " + f[1]);
      if (f[0] == "pq" && f.size() > 2) {
        lines.push_back("    pq     " + f[2]);
        (f[1] == "1" ? pqAnalysed : pqNone).push_back(job.scenario.name);
      }
      // pqSeen marks any pq line, even one too short to list, so that scenario is not counted
      // again below.
      if (f[0] == "pq") pqSeen = true;
    }
    // A run that gave no results has no window to analyse either.
    if (options.pq && !pqSeen) pqNone.push_back(job.scenario.name);
    if (WIFSIGNALED(job.status)) {
      lines.push_back("    error: the run was ended by signal " +
                      std::to_string(WTERMSIG(job.status)));
    }
    // INPUT replaces whatever outcome was parsed, and each line of the load error is listed.
    if (!job.inputError.empty()) {
      outcome = "INPUT";
      std::stringstream problems(job.inputError);
      for (std::string problem; std::getline(problems, problem);)
        lines.push_back("    input error: " + problem);
    }
    // A run that gave no results cannot be judged against any code.
    if (outcome == "ERROR" || outcome == "INPUT") {
      for (const auto &code : options.codes) {
        if (options.explicitCodes)
          tallies[code.name].verdicts.push_back(sim::Verdict::NOT_ASSESSABLE);
      }
    }
    std::printf("%-28s %-6s %8s %8s\n", job.scenario.name.c_str(), outcome.c_str(),
                simulatedText.c_str(), wallText.c_str());
    if (!job.scenario.check.expectedFailure.empty()) {
      std::printf("    expected failure: %s\n", job.scenario.check.expectedFailure.c_str());
    }
    for (const auto &l : lines) std::printf("%s\n", l.c_str());
    // Any outcome text other than the five recognised names counts as an error.
    if (outcome == "PASS") {
      ++counts[0];
    } else if (outcome == "FAIL") {
      ++counts[1];
    } else if (outcome == "XFAIL") {
      ++counts[2];
    } else if (outcome == "XPASS") {
      ++counts[3];
    } else if (outcome == "INPUT") {
      ++inputErrors;
    } else {
      ++errors;
    }
  }
  const std::string inputErrorText =
      inputErrors > 0 ? ", " + Counted(inputErrors, "input error") : std::string();
  // Counted supplies the number together with the singular or plural noun.
  std::printf("\n%s: %d passed, %d failed, %s, %s, %s%s (%.1f s wall, results in %s)\n",
              Counted(static_cast<long>(all.size()), "scenario").c_str(), counts[0], counts[1],
              Counted(counts[2], "expected failure").c_str(),
              Counted(counts[3], "unexpected pass", "unexpected passes").c_str(),
              Counted(errors, "error").c_str(), inputErrorText.c_str(), wall,
              std::filesystem::absolute(folder).lexically_normal().c_str());
  // Lists by name the scenarios whose harmonics were not analysed.
  if (options.pq) {
    // Which scenarios the harmonics could not be judged in, by name.
    std::string none;
    for (const auto &name : pqNone) none += (none.empty() ? "" : ", ") + name;
    std::printf("power quality: %zu of %s analysed over a steady window%s%s\n", pqAnalysed.size(),
                Counted(static_cast<long>(all.size()), "scenario").c_str(),
                pqNone.empty() ? "" : "; none in ", none.c_str());
  }
  // One line per requested code: the verdict over every scenario.
  bool codesMet = true;
  // The conditional yields a temporary copy whose lifetime the range-for extends; without explicit
  // codes the loop has nothing to run over.
  for (const auto &code : options.explicitCodes ? options.codes : std::vector<sim::GridCode>{}) {
    // operator[] creates an empty tally for a code that no scenario reported.
    const CodeTally &tally = tallies[code.name];
    const sim::Verdict verdict = sim::CombineVerdicts(tally.verdicts);
    const int points = tally.points[0] + tally.points[1] + tally.points[2] + tally.points[3];
    const char *words = verdict == sim::Verdict::COMPLIANT       ? "compliant with"
                        : verdict == sim::Verdict::NOT_COMPLIANT ? "NOT COMPLIANT with"
                        : verdict == sim::Verdict::NOT_ASSESSABLE
                            ? "not assessable against"
                            : "not applicable (nothing tested that it covers):";
    std::printf(
        "%s %s (%s): %s, %d compliant, %d not compliant, %d not assessable, %d not "
        "applicable\n",
        words, code.title.c_str(), code.name.c_str(), Counted(points, "point").c_str(),
        tally.points[0], tally.points[1], tally.points[2], tally.points[3]);
    // Not compliant or not assessable both count as a code not met and lead to exit status 1.
    if (verdict == sim::Verdict::NOT_COMPLIANT || verdict == sim::Verdict::NOT_ASSESSABLE)
      codesMet = false;
  }
  // Each scenario gets one entry in run order: its result.json when readable and non-empty,
  // otherwise an ERROR entry.
  if (options.report) {
    std::vector<const sim::Scenario *> scenarios;
    std::vector<std::string> entries;
    for (const auto &job : all) {
      scenarios.push_back(&job.scenario);
      if (!job.inputError.empty()) {
        entries.push_back(ErrorEntry(job.scenario, {"input error: " + job.inputError}));
        continue;
      }
      const std::string path = job.folder + "/result.json";
      std::ifstream in(path, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      if (in && !text.str().empty()) {
        entries.push_back(text.str());
        continue;
      }
      // Without result.json, the child's error lines and any ending signal become the entry's
      // problems, with a generic line when neither exists.
      std::vector<std::string> problems;
      std::stringstream report(job.report);
      std::string line;
      while (std::getline(report, line)) {
        const auto f = Fields(line);
        if (f.size() > 1 && f[0] == "error") problems.push_back(f[1]);
      }
      if (WIFSIGNALED(job.status))
        problems.push_back("the run was ended by signal " + std::to_string(WTERMSIG(job.status)));
      if (problems.empty()) problems.push_back("the run wrote no results");
      entries.push_back(ErrorEntry(job.scenario, problems));
    }
    CheckReportSettings settings;
    settings.folder = reportFolder;
    settings.pdf = pdf;
    settings.codes = options.codes;
    settings.commandLine = commandLine;
    settings.libraryPath = options.libraryPath;
    std::string error;
    // The hash covers the scenario names and the override texts given.
    if (!WriteCheckReport(settings, scenarios, entries, ScenarioSetHash(names, overrideTexts),
                          &error)) {
      std::fprintf(stderr, "tarvelo check: %s\n", error.c_str());
      return 2;
    }
    std::printf(
        "report: %s%s\n",
        (std::filesystem::absolute(reportFolder) / "report.html").lexically_normal().c_str(),
        pdf ? " and report.pdf" : "");
  }
  // 1 when a requested code is not met (a run that failed leaves it not
  // assessable), and as without codes when a scenario's own criteria fail
  // or pass against an expected failure: no failure is silent.
  // A scenario that refused a change is an input error (2), as when
  // nothing could run.
  if (inputErrors > 0) return 2;
  // Input errors have already returned 2; otherwise any unmet code, failure, unexpected pass or
  // error gives 1.
  return !codesMet || counts[1] + counts[3] + errors > 0 ? 1 : 0;
}

}  // namespace tarvelo

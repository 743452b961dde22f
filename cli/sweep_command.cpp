// tarvelo sweep: study sweeps. The study runner is the Python package
// tarvelo_sweep (Dask, SQLite, matplotlib), which this command starts with
// Debian's interpreter. Two modes stay here, because they need the simulator:
//   tarvelo sweep case SCENARIO [--set K=V]... [-o FILE]
//       one case, its results as JSON
//   tarvelo sweep cases SCENARIO [--library PATH]
//       many cases in this process, one a line on standard input, their
//       results one a line on standard output
//   tarvelo sweep validate SCENARIO
//       override sets from standard input, one verdict a line
//   tarvelo sweep report-facts SCENARIO [--set K=V]... [--generator FILE]
//       what a study report's header says of this program and the
//       parameter vector, as JSON; FILE receives the report generator
// The library keeps process-wide values that a new instance does not reset:
// `case` runs it as a process of its own, `cases` runs this build's
// controller as isolated instances, each starting from the load values.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "cli_text.h"
#include "commands.h"
#include "common/embedded_files.h"
#include "common/sha256.h"
#include "in_process_controller.h"
#include "report/case_results.h"
#include "report/json_text.h"
#include "run/console_capture.h"
#include "run/steady_start.h"
#include "run/study_case.h"
#include "scenario/builtin_scenarios.h"
#include "scenario_options.h"
#include "steady_controller.h"
#include "tarvelo/parameters.h"
#include "tarvelo_loader.h"

#ifndef TARVELO_PYTHON_DIR
#  define TARVELO_PYTHON_DIR ""
#endif
#ifndef TARVELO_OWN_LIBRARY
#  define TARVELO_OWN_LIBRARY ""
#endif

namespace tarvelo {
namespace {

constexpr const char *kCaseUsage =
    "usage: tarvelo sweep case SCENARIO [--set KEY=VALUE]... [-o FILE] [--library PATH]\n"
    "Runs one case of a study in this process (no records, no plots) and writes its\n"
    "criteria and figures as JSON to FILE (default case.json); the working folder\n"
    "receives the library's trace files.\n";

int RunCase(int argc, char **argv) {
  std::string scenarioName, libraryPath, output = "case.json";
  std::vector<sim::ScenarioOverride> overrides;
  SteadyStartOptions steady;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string optionError;
    if (ParseSteadyOption(argc, argv, &i, &steady, &optionError)) {
      if (optionError.empty()) continue;
      std::fprintf(stderr, "tarvelo sweep case: %s\n", optionError.c_str());
      return 2;
    }
    if (arg == "-h" || arg == "--help") {
      std::fputs(kCaseUsage, stdout);
      std::fputs(kSteadyOptionsUsage, stdout);
      return 0;
    }
    if (std::string error;
        TakeScenarioOption(argc, argv, &i, &overrides, &error) != OptionTaken::NOT_MINE) {
      if (!error.empty()) {
        std::fprintf(stderr, "tarvelo sweep case: %s\n", error.c_str());
        return 2;
      }
    } else if (arg == "-o" || arg == "--output" || arg == "--library" || arg == "--dll") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tarvelo sweep case: %s needs a value\n", arg.c_str());
        return 2;
      }
      const std::string v = argv[++i];
      if (arg == "-o" || arg == "--output") {
        output = v;
      } else {
        libraryPath = v;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "tarvelo sweep case: unknown option '%s'\n%s", arg.c_str(), kCaseUsage);
      return 2;
    } else {
      scenarioName = arg;
    }
  }
  if (scenarioName.empty()) {
    std::fputs(kCaseUsage, stderr);
    return 2;
  }
  sim::Scenario scenario;
  std::string error;
  if (!sim::LoadScenario(scenarioName, &scenario, &error, overrides)) {
    PrintLines(stderr, "tarvelo sweep case: ", error);
    return 2;
  }
  if (libraryPath.empty()) libraryPath = DefaultLibraryPath();
  steady.wanted = steady.wanted || scenario.startRunning;
  if (steady.wanted && !CheckLibraryForSteadyStart(libraryPath, &error)) {
    std::fprintf(stderr, "tarvelo sweep case: %s\n", error.c_str());
    return 2;
  }
  ControllerLibrary library;
  if (!LoadControllerLibrary(libraryPath, &library, &error)) {
    std::fprintf(stderr, "tarvelo sweep case: %s\n", error.c_str());
    return 2;
  }
  sim::SteadyStartSetup steadySetup;
  steadySetup.cacheFolder = steady.cacheFolder;
  if (steady.wanted && !OpenBuiltInController(&steadySetup.controller, &error)) {
    std::fprintf(stderr, "tarvelo sweep case: %s\n", error.c_str());
    return 2;
  }
  // The library's console messages go to a file, not into our output.
  sim::ConsoleCapture capture;
  if (!sim::StartConsoleCapture(&capture, "controller_console.raw", &error)) {
    std::fprintf(stderr, "tarvelo sweep case: %s\n", error.c_str());
    return 2;
  }
  sim::StudyCase run;
  const bool ran = sim::RunStudyCase(scenario, {library.init, library.step, library.terminate},
                                     steady.wanted ? &steadySetup : nullptr, &run, &error);
  if (steady.wanted) CloseBuiltInController(&steadySetup.controller);
  sim::StopConsoleCapture(&capture);
  if (!ran) {
    std::fprintf(stderr, "tarvelo sweep case: %s\n", error.c_str());
    return 2;
  }
  if (!run.start.note.empty())
    std::fprintf(stderr, "tarvelo sweep case: %s\n", run.start.note.c_str());
  const std::string json = sim::CaseResultsJson(scenario, run) + "\n";
  // Written whole under another name, then renamed: a reader never sees half.
  const std::string partial = output + ".partial";
  {
    std::ofstream out(partial, std::ios::binary);
    out << json;
    if (!out) {
      std::fprintf(stderr, "tarvelo sweep case: cannot write %s\n", partial.c_str());
      return 2;
    }
  }
  std::error_code renamed;
  std::filesystem::rename(partial, output, renamed);
  if (renamed) {
    std::fprintf(stderr, "tarvelo sweep case: cannot rename %s to %s: %s\n", partial.c_str(),
                 output.c_str(), renamed.message().c_str());
    return 2;
  }
  return 0;
}

constexpr const char *kCasesUsage =
    "usage: tarvelo sweep cases SCENARIO [--library PATH] < case-lines\n"
    "Runs case after case in this process, each on a fresh isolated instance of this\n"
    "build's controller (no records, no trace files). Each line of standard input is a\n"
    "case: its identifier, then KEY=VALUE overrides, separated by the ASCII unit\n"
    "separator (0x1f). Each case is answered by one line of JSON on standard output:\n"
    "{\"case_id\", \"wall_seconds\", \"results\"} or {\"case_id\", \"error\"}. PATH, when\n"
    "given, must be this build's library (exit status 4 otherwise: run those cases with\n"
    "`tarvelo sweep case`, a process each).\n";

// Exit status of `cases` for a library that is not the one linked in.
constexpr int kNotThisBuild = 4;

// True when the file at `path` is byte for byte the library this program's
// controller objects were built into.
bool IsOwnLibrary(const std::string &path, std::string *why) {
  std::string own, given, error;
  if (std::string(TARVELO_OWN_LIBRARY).empty() ||
      !sim::Sha256File(TARVELO_OWN_LIBRARY, &own, &error)) {
    *why = "this program's own library is not at " + std::string(TARVELO_OWN_LIBRARY);
    return false;
  }
  if (!sim::Sha256File(path, &given, &error)) {
    *why = error;
    return false;
  }
  if (own != given) *why = path + " is not the library of this build (" TARVELO_OWN_LIBRARY ")";
  return own == given;
}

// One case line: its identifier and its overrides.
bool ParseCaseLine(const std::string &line, std::string *caseId,
                   std::vector<sim::ScenarioOverride> *overrides, std::string *error) {
  std::size_t begin = 0;
  bool first = true;
  while (begin <= line.size()) {
    std::size_t end = line.find('\x1f', begin);
    if (end == std::string::npos) end = line.size();
    const std::string field = line.substr(begin, end - begin);
    if (first) {
      *caseId = field;
      first = false;
    } else {
      sim::ScenarioOverride o;
      if (!sim::ParseOverride(field, &o, error)) return false;
      overrides->push_back(o);
    }
    begin = end + 1;
  }
  return !caseId->empty() || (*error = "a case line without an identifier", false);
}

int RunCases(int argc, char **argv) {
  std::string scenarioName, libraryPath;
  SteadyStartOptions steady;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string optionError;
    if (ParseSteadyOption(argc, argv, &i, &steady, &optionError)) {
      if (optionError.empty()) continue;
      std::fprintf(stderr, "tarvelo sweep cases: %s\n", optionError.c_str());
      return 2;
    }
    if ((arg == "--library" || arg == "--dll") && i + 1 < argc) {
      libraryPath = argv[++i];
    } else if (scenarioName.empty() && !arg.empty() && arg[0] != '-') {
      scenarioName = arg;
    } else {
      std::fputs(kCasesUsage, arg == "-h" || arg == "--help" ? stdout : stderr);
      return arg == "-h" || arg == "--help" ? 0 : 2;
    }
  }
  if (scenarioName.empty()) {
    std::fputs(kCasesUsage, stderr);
    return 2;
  }
  std::string why;
  if (!libraryPath.empty() && !IsOwnLibrary(libraryPath, &why)) {
    std::fprintf(stderr, "tarvelo sweep cases: %s; nothing was run\n", why.c_str());
    return kNotThisBuild;
  }
  // The controller's console messages go to a file; the answers to the
  // original standard output.
  std::fflush(stdout);
  const int answers = dup(STDOUT_FILENO);
  std::FILE *out = answers < 0 ? nullptr : fdopen(answers, "w");
  sim::ConsoleCapture capture;
  std::string error;
  if (out == nullptr || !sim::StartConsoleCapture(&capture, "controller_console.raw", &error)) {
    std::fprintf(stderr, "tarvelo sweep cases: cannot set the console aside: %s\n",
                 error.empty() ? std::strerror(errno) : error.c_str());
    return 2;
  }
  const sim::ControllerEntryPoints controller = InProcessController();
  // Cases that begin at their steady state share one built-in controller,
  // opened with the first of them.
  sim::SteadyStartSetup steadySetup;
  steadySetup.cacheFolder = steady.cacheFolder;
  bool steadyOpen = false;
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto started = std::chrono::steady_clock::now();
    std::string caseId;
    std::vector<sim::ScenarioOverride> overrides;
    sim::Scenario scenario;
    sim::StudyCase run;
    error.clear();
    bool ok = ParseCaseLine(line, &caseId, &overrides, &error) &&
              sim::LoadScenario(scenarioName, &scenario, &error, overrides);
    const bool fromSteady = ok && (steady.wanted || scenario.startRunning);
    if (fromSteady && !steadyOpen)
      steadyOpen = ok = OpenBuiltInController(&steadySetup.controller, &error);
    ok = ok &&
         sim::RunStudyCase(scenario, controller, fromSteady ? &steadySetup : nullptr, &run, &error);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string answer = "{\"case_id\": " + sim::JsonString(caseId) +
                               (ok ? ", \"wall_seconds\": " + sim::JsonNumber(seconds) +
                                         ", \"results\": " + sim::CaseResultsJson(scenario, run)
                                   : ", \"error\": " + sim::JsonString(error)) +
                               "}\n";
    if (std::fputs(answer.c_str(), out) < 0 || std::fflush(out) != 0) {
      sim::StopConsoleCapture(&capture);
      std::fprintf(stderr, "tarvelo sweep cases: cannot write the answer of case %s\n",
                   caseId.c_str());
      return 2;
    }
  }
  if (steadyOpen) CloseBuiltInController(&steadySetup.controller);
  sim::StopConsoleCapture(&capture);
  std::fclose(out);
  return 0;
}

// Reads override sets from standard input, one a line, KEY=VALUE pairs
// separated by the ASCII unit separator (0x1f), and answers each on its own
// line: "ok", or "error" and the messages, newlines as 0x1f.
int RunValidate(int argc, char **argv) {
  if (argc != 1) {
    std::fputs("usage: tarvelo sweep validate SCENARIO < override-lines\n", stderr);
    return 2;
  }
  const std::string scenarioName = argv[0];
  std::string line;
  while (std::getline(std::cin, line)) {
    std::vector<sim::ScenarioOverride> overrides;
    std::string error;
    std::size_t begin = 0;
    bool ok = true;
    while (ok && begin < line.size()) {
      std::size_t end = line.find('\x1f', begin);
      if (end == std::string::npos) end = line.size();
      sim::ScenarioOverride o;
      ok = sim::ParseOverride(line.substr(begin, end - begin), &o, &error);
      overrides.push_back(o);
      begin = end + 1;
    }
    sim::Scenario scenario;
    if (ok) ok = sim::LoadScenario(scenarioName, &scenario, &error, overrides);
    std::string answer = ok ? "ok" : "error\t" + error;
    if (ok && !scenario.warnings.empty()) {
      answer = "warning\t";
      for (const auto &w : scenario.warnings) answer += w + "\n";
    }
    while (!answer.empty() && answer.back() == '\n') answer.pop_back();
    for (char &c : answer) {
      if (c == '\n') c = '\x1f';
    }
    std::cout << answer << '\n' << std::flush;
  }
  return 0;
}

// The facts of a study report's header that only this program knows: its
// version, the parameter vector of the scenario with the study's fixed
// changes (names and units from the one table), and the report generator it
// carries (the same one `tarvelo check --report` runs).
int RunReportFacts(int argc, char **argv) {
  std::string scenarioName, generator;
  std::vector<sim::ScenarioOverride> overrides;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (std::string error;
        TakeScenarioOption(argc, argv, &i, &overrides, &error) != OptionTaken::NOT_MINE) {
      if (!error.empty()) {
        std::fprintf(stderr, "tarvelo sweep report-facts: %s\n", error.c_str());
        return 2;
      }
    } else if (arg == "--generator" && i + 1 < argc) {
      generator = argv[++i];
    } else if (scenarioName.empty() && !arg.empty() && arg[0] != '-') {
      scenarioName = arg;
    } else {
      std::fputs("usage: tarvelo sweep report-facts SCENARIO [--set K=V]... [--generator FILE]\n",
                 stderr);
      return 2;
    }
  }
  sim::Scenario scenario;
  std::string error;
  if (scenarioName.empty() || !sim::LoadScenario(scenarioName, &scenario, &error, overrides)) {
    PrintLines(stderr, "tarvelo sweep report-facts: ", error.empty() ? "no scenario given" : error);
    return 2;
  }
  if (!generator.empty()) {
    std::ofstream out(generator, std::ios::binary);
    out << sim::ReportScriptText();
    if (!out) {
      std::fprintf(stderr, "tarvelo sweep report-facts: cannot write %s\n", generator.c_str());
      return 2;
    }
  }
  std::string names = "[", units = "[";
  for (std::size_t k = 0; k < kParameters.size(); ++k) {
    if (k > 0) {
      names += ',';
      units += ',';
    }
    names += sim::JsonString(kParameters[k].name);
    units += sim::JsonString(kParameters[k].unit);
  }
  const std::vector<double> values(scenario.controllerParameters.begin(),
                                   scenario.controllerParameters.end());
  std::cout << "{\"tool_version\":" << sim::JsonString(std::string("tarvelo ") + TARVELO_VERSION)
            << ",\"library_version\":"
            << sim::JsonString("not exported by the library; built with tarvelo " TARVELO_VERSION
                               " if from this build tree (the SHA-256 identifies it)")
            << ",\"parameters\":{\"names\":" << names << "],\"units\":" << units
            << "],\"values\":" << sim::JsonNumbers(values) << "}}\n";
  return 0;
}

std::string ThisProgram() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

}  // namespace

int RunSweepCommand(int argc, char **argv) {
  if (argc >= 1 && std::string(argv[0]) == "case") return RunCase(argc - 1, argv + 1);
  if (argc >= 1 && std::string(argv[0]) == "cases") return RunCases(argc - 1, argv + 1);
  if (argc >= 1 && std::string(argv[0]) == "validate") return RunValidate(argc - 1, argv + 1);
  if (argc >= 1 && std::string(argv[0]) == "report-facts")
    return RunReportFacts(argc - 1, argv + 1);

  // Everything else is the study runner, in Python.
  std::string pythonDir = TARVELO_PYTHON_DIR;
  if (const char *dir = std::getenv("TARVELO_SWEEP_PYTHONPATH")) pythonDir = dir;
  if (pythonDir.empty() || !std::filesystem::exists(pythonDir + "/tarvelo_sweep/__main__.py")) {
    std::fprintf(
        stderr,
        "tarvelo sweep: the tarvelo_sweep package is not at '%s' (set TARVELO_SWEEP_PYTHONPATH)\n",
        pythonDir.c_str());
    return 2;
  }
  const char *pythonPath = std::getenv("PYTHONPATH");
  std::string path = pythonDir;
  if (pythonPath != nullptr && *pythonPath != '\0') path.append(":").append(pythonPath);
  setenv("PYTHONPATH", path.c_str(), 1);
  // The runner starts this program for every case and validation.
  const std::string self = ThisProgram();
  if (!self.empty()) setenv("TARVELO_CLI", self.c_str(), 1);
  if (std::getenv("TARVELO_DLL") == nullptr) {
    const std::string library = std::filesystem::absolute(DefaultLibraryPath()).string();
    setenv("TARVELO_DLL", library.c_str(), 1);
  }
  const char *interpreter = std::getenv("TARVELO_PYTHON");
  if (interpreter == nullptr || *interpreter == '\0') interpreter = "/usr/bin/python3";
  std::vector<char *> args{const_cast<char *>(interpreter), const_cast<char *>("-m"),
                           const_cast<char *>("tarvelo_sweep")};
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  std::fflush(stdout);
  execv(interpreter, args.data());
  std::fprintf(stderr, "tarvelo sweep: cannot start %s: %s\n", interpreter, std::strerror(errno));
  return 2;
}

}  // namespace tarvelo

// tarvelo sweep: study sweeps. The study runner is the Python package
// tarvelo_sweep (Dask, SQLite, matplotlib), which this command starts with
// Debian's interpreter. Two modes stay here, because they need the simulator:
//   tarvelo sweep case SCENARIO [--set K=V]... [-o FILE]
//       one case, its results as JSON
//   tarvelo sweep validate SCENARIO
//       override sets from standard input, one verdict a line
//   tarvelo sweep report-facts SCENARIO [--set K=V]... [--generator FILE]
//       what a study report's header says of this program and the
//       parameter vector, as JSON; FILE receives the report generator
// Each case is a process of its own: the controller keeps process-wide
// values that a new instance does not reset.
#include <unistd.h>

#include <cerrno>
#include <charconv>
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
#include "report/json_text.h"
#include "run/check_criteria.h"
#include "run/closed_loop.h"
#include "run/console_capture.h"
#include "run/run_summary.h"
#include "run/steady_start.h"
#include "scenario/builtin_scenarios.h"
#include "scenario_options.h"
#include "steady_controller.h"
#include "tarvelo/parameters.h"
#include "tarvelo_loader.h"

#ifndef TARVELO_PYTHON_DIR
#  define TARVELO_PYTHON_DIR ""
#endif

namespace tarvelo {
namespace {

constexpr double kStep = 50e-6;  // s, one controller step

// Shortest text that reads back to the same double. An undefined figure is
// null; an infinite one (never recovered) is spelled as Python's json reads it.
std::string Number(double value) {
  if (std::isnan(value)) return "null";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string Quoted(const std::string &text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// An instant that never came is no value at all.
double Instant(double t) { return t == sim::kNotSeen ? NAN : t; }

struct Kpi {
  const char *name;
  const char *unit;
  double value;
};

// A dip or a swell states a voltage out of this band (at the grid source or
// the connection; a fault states none and is one). Inside it the reactive
// current's response is no figure of a ride-through, even where a weak
// grid holds the connection below 0.9 pu before the event.
constexpr double kDipToPu = 0.9;
constexpr double kSwellToPu = 1.1;

// The figures a study compares across cases, flat: over several grid events
// the worst of each.
std::vector<Kpi> CaseKpis(const sim::Scenario &scenario, const sim::RunSummary &s,
                          const double stateTime[10]) {
  double minV = NAN, maxV = NAN, reactiveError = NAN, reactivePower = NAN, recovery = NAN,
         recovery90 = NAN;
  double reactiveRefError = NAN;
  bool unrecovered = false;
  for (const auto &d : s.disturbances) {
    if (d.frequencyEvent) continue;
    minV = std::isnan(minV) ? d.minVoltagePosPu : std::fmin(minV, d.minVoltagePosPu);
    maxV = std::isnan(maxV) ? d.maxVoltagePosPu : std::fmax(maxV, d.maxVoltagePosPu);
    const bool dipOrSwell =
        d.targetPu < 0.0 || d.targetPu <= kDipToPu + 1e-9 || d.targetPu >= kSwellToPu - 1e-9;
    if (d.reactiveCurrentMeasured && dipOrSwell) {
      const double e = std::fabs(d.reactiveStepPu - d.reactiveLawStepPu);
      reactiveError = std::isnan(reactiveError) ? e : std::fmax(reactiveError, e);
    }
    if (d.settledWindow && std::isnan(reactivePower)) reactivePower = d.reactivePower;
    if (d.settledWindow && d.rideThroughShare >= 0.5) {
      reactiveRefError = std::isnan(reactiveRefError)
                             ? d.reactiveRefError
                             : std::fmax(reactiveRefError, d.reactiveRefError);
    }
    if (d.endsChain && d.preActivePower > 0.05 * 1725.0) {
      if (d.recoveryTime == sim::kNotSeen)
        unrecovered = true;
      else
        recovery = std::isnan(recovery) ? d.recoveryTime : std::fmax(recovery, d.recoveryTime);
      if (d.activePowerRecovery90 != sim::kNotSeen) {
        recovery90 = std::isnan(recovery90) ? d.activePowerRecovery90
                                            : std::fmax(recovery90, d.activePowerRecovery90);
      }
    }
  }
  // Never back within the band: as long as the run left after the event.
  if (unrecovered) recovery = INFINITY;
  // The first trip, counted from the first grid event the run reaches.
  double firstEvent = NAN;
  for (const auto &event : scenario.events) {
    if (event.start < scenario.duration && (std::isnan(firstEvent) || event.start < firstEvent))
      firstEvent = event.start;
  }
  return {
      {"trip_time", "s", Instant(s.firstFaultTime)},
      {"trip_delay", "s", Instant(s.firstFaultTime) - firstEvent},
      {"fault_word", "1", static_cast<double>(s.faultWord)},
      {"min_poc_voltage", "pu", minV},
      {"max_poc_voltage", "pu", maxV},
      {"peak_converter_current", "A", s.peakConverterCurrent},
      {"peak_converter_current_pu", "pu", s.peakConverterCurrent / s.ratedCurrentPeak},
      {"peak_grid_current", "A", s.peakGridCurrent},
      {"reactive_current_error", "pu", reactiveError},
      {"reactive_current_ref_error", "1", reactiveRefError},
      {"reactive_power_in_event", "kvar", reactivePower},
      {"active_power_recovery_time", "s", recovery},
      {"active_power_recovery_90", "s", recovery90},
      {"connect_time", "s", Instant(s.connectTime)},
      {"running_time", "s", Instant(s.runningTime)},
      {"steady_active_power", "kW", s.steadyWindowValid ? s.activePower : NAN},
      {"steady_active_power_error", "1", s.steadyWindowValid ? s.activePowerError : NAN},
      {"steady_reactive_power", "kvar", s.steadyWindowValid ? s.reactivePower : NAN},
      {"blocked_while_connected", "s", s.blockedWhileConnected},
      {"frame_max_deviation", "deg",
       s.frameReadings > 0 ? s.frameMaxDeviation * 57.29577951308232 : NAN},
      {"peak_modulation", "pu", s.peakModulation},
      {"clipping_fraction", "1", s.clippingFraction},
      {"final_state", "1", static_cast<double>(s.finalState)},
      {"time_in_state_0", "s", stateTime[0]},
      {"time_in_state_6", "s", stateTime[6]},
      {"time_in_state_7", "s", stateTime[7]},
      {"time_in_state_8", "s", stateTime[8]},
      {"time_in_state_9", "s", stateTime[9]},
  };
}

// A criterion about a grid event names the event by its label ("sag to 0.3
// pu on abc"), which changes with the values a study varies; in a study it
// is named by the event's place in time instead ("... in event 1"), so that
// the same criterion has one name across the cases. Returns the event, or
// nullptr for a criterion of the whole run.
const sim::DisturbanceFigures *StudyName(const sim::CriterionResult &c, const sim::RunSummary &s,
                                         std::string *name) {
  *name = c.name;
  for (std::size_t k = 0; k < s.disturbances.size(); ++k) {
    const std::string &label = s.disturbances[k].label;
    if (c.name.size() > label.size() &&
        c.name.compare(c.name.size() - label.size(), label.size(), label) == 0) {
      *name = c.name.substr(0, c.name.size() - label.size()) + "event " + std::to_string(k + 1);
      return &s.disturbances[k];
    }
  }
  return nullptr;
}

// The measured value behind each criterion, by its name.
double CriterionValue(const std::string &name, const sim::RunSummary &s,
                      const sim::DisturbanceFigures *d, const char **unit) {
  auto about = [&](const char *prefix) { return d != nullptr && name.rfind(prefix, 0) == 0; };
  *unit = "s";
  if (name == "connected in state 8 at the end") return *unit = "1", s.finalState;
  if (name == "no protection trip" || name == "expected protection trip")
    return Instant(s.firstFaultTime);
  if (name == "steady active power")
    return *unit = "1", s.steadyWindowValid ? s.activePowerError : NAN;
  if (name == "steady reactive power")
    return *unit = "1", s.steadyWindowValid ? s.reactivePowerError : NAN;
  if (name == "peak converter current") return *unit = "A", s.peakConverterCurrent;
  if (name == "no pole slip of the phase-locked loop") {
    return *unit = "deg", s.frameReadings > 0 ? s.frameMaxDeviation * 57.29577951308232 : NAN;
  }
  if (about("reactive current at the connection in ")) {
    return *unit = "pu", std::fabs(d->reactiveStepPu - d->reactiveLawStepPu);
  }
  if (about("reactive current rise time in ")) return Instant(d->reactiveRiseTime);
  if (about("reactive current settling in ")) return Instant(d->reactiveSettlingTime);
  if (about("controller's reactive current reference in ")) return *unit = "1", d->reactiveRefError;
  if (about("reactive power against the controller's reference in "))
    return *unit = "1", d->reactivePowerError;
  if (about("active power recovery after ")) return Instant(d->recoveryTime);
  if (about("active power back to 90 % after ")) return Instant(d->activePowerRecovery90);
  *unit = "";
  return NAN;
}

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
  sim::SummaryCollector collector;
  sim::StartSummary(&collector, scenario);
  long stateSteps[10] = {};
  long steps = 0;
  const sim::StepCallback onStep = [&](const sim::StepRecord &step) {
    sim::CollectStep(&collector, step);
    if (step.state >= 0 && step.state < 10) ++stateSteps[step.state];
    ++steps;
  };
  sim::RunStart start;
  if (!steady.wanted) {
    sim::RunClosedLoop(scenario, {library.init, library.step, library.terminate}, onStep);
  } else if (!sim::RunFromSteadyState(scenario, steadySetup, onStep, nullptr, &start, &error)) {
    CloseBuiltInController(&steadySetup.controller);
    sim::StopConsoleCapture(&capture);
    std::fprintf(stderr, "tarvelo sweep case: %s\n", error.c_str());
    return 1;
  }
  if (steady.wanted) CloseBuiltInController(&steadySetup.controller);
  sim::StopConsoleCapture(&capture);
  if (!start.note.empty()) std::fprintf(stderr, "tarvelo sweep case: %s\n", start.note.c_str());
  const sim::RunSummary summary = sim::Summarise(collector, scenario);
  const auto criteria = sim::EvaluateCriteria(scenario, summary);
  double stateTime[10];
  for (int k = 0; k < 10; ++k) stateTime[k] = static_cast<double>(stateSteps[k]) * kStep;

  std::string json = "{\"scenario\": " + Quoted(scenario.name);
  json += ", \"duration\": " + Number(scenario.duration);
  json += ", \"steps\": " + std::to_string(steps);
  json += ", \"start\": {\"steady\": " + std::string(start.steady ? "true" : "false") +
          ", \"time\": " + Number(start.time) +
          ", \"cache_hit\": " + (start.cacheHit ? "true" : "false") + "}";
  json += ", \"outcome\": " + Quoted(sim::OutcomeName(sim::Outcome(scenario, criteria)));
  json += ", \"kpis\": [";
  bool first = true;
  for (const Kpi &k : CaseKpis(scenario, summary, stateTime)) {
    json += std::string(first ? "" : ", ") + "[" + Quoted(k.name) + ", " + Quoted(k.unit) + ", " +
            Number(k.value) + "]";
    first = false;
  }
  json += "], \"criteria\": [";
  first = true;
  for (const auto &c : criteria) {
    std::string name;
    const sim::DisturbanceFigures *event = StudyName(c, summary, &name);
    const char *unit = "";
    const double value = CriterionValue(name, summary, event, &unit);
    // A criterion the run could not judge is never a pass: it counts as not
    // passed and says why, marked not assessable.
    const bool passed = c.assessable && c.passed;
    const std::string detail = c.assessable ? c.detail : "not assessable: " + c.detail;
    json += std::string(first ? "" : ", ") + "{\"name\": " + Quoted(name) +
            ", \"passed\": " + (passed ? "true" : "false") +
            ", \"assessable\": " + (c.assessable ? "true" : "false") +
            ", \"value\": " + Number(value) + ", \"unit\": " + Quoted(unit) +
            ", \"detail\": " + Quoted(detail) + "}";
    first = false;
  }
  json += "], \"summary_text\": " +
          Quoted((steady.wanted ? sim::DescribeRunStart(start) + "\n" : std::string()) +
                 sim::FormatSummary(summary)) +
          "}\n";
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
  std::filesystem::rename(partial, output);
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

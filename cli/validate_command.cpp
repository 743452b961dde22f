// tarvelo validate: a recording of a test or field event played into the
// model, its active and reactive power and current compared with the
// measured ones window by window (pre-fault, fault, post-fault) with the
// error measures of IEC 61400-27-2, against stated tolerances. Exit status
// 0 pass, 1 fail (or not assessable), 2 bad input.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_text.h"
#include "commands.h"
#include "console_text.h"
#include "run/console_capture.h"
#include "run/plots.h"
#include "scenario/builtin_scenarios.h"
#include "tarvelo_loader.h"
#include "validation/bench_recording.h"
#include "validation/csv_recording_reader.h"
#include "validation/quantity_filter.h"
#include "validation/validation_session.h"

namespace tarvelo {
namespace {

constexpr const char *kUsage =
    "usage: tarvelo validate RECORD [options]\n"
    "       tarvelo validate --make-bench-record STEM [options]\n"
    "\n"
    "Plays the recorded three-phase voltage of RECORD (COMTRADE .cfg with its .dat,\n"
    "1999 or 2013, ASCII or binary, or a 2013 single-file .cff; or CSV\n"
    "'time [s],name [unit],...') into the model\n"
    "and compares simulated with measured positive-sequence active and reactive\n"
    "power and current, window by window, against the tolerances. Exit status:\n"
    "0 pass, 1 fail or not assessable, 2 bad input.\n"
    "\n"
    "options:\n"
    "  --scenario FILE|NAME  plant, controller parameters and set-points (default:\n"
    "                        'default'); its grid events are not used\n"
    "  --channels LIST       va,vb,vc,ia,ib,ic: the recording's phase voltages (V) and\n"
    "                        currents (A, exported positive) (default: grid_voltage_a,\n"
    "                        ..., breaker_current_c)\n"
    "  --setpoints P,Q       the recording's active and reactive power set-point\n"
    "                        channels (pu of rated power; either may be empty): they\n"
    "                        become the commands from the record's first sample on\n"
    "  --lead-in SECONDS     simulation before the record's first sample, on its first\n"
    "                        cycle repeated (default 7.5)\n"
    "  --measured-at WHERE   poc (default): the record is the voltage at the point of\n"
    "                        connection; source: the grid EMF behind the scenario's\n"
    "                        grid impedance\n"
    "  --tolerances FILE     tolerance file (default: the built-in one)\n"
    "  --low-pass HZ         filter measured and simulated quantities alike with a\n"
    "                        2nd-order Butterworth low-pass of this cutoff before they\n"
    "                        are compared (1 Hz to 4 kHz; default: no filter)\n"
    "  --set KEY=VALUE       change one scenario value (repeatable), as for `tarvelo sim`\n"
    "  -o, --output DIR      output folder (default: validate-out/<record>): the table\n"
    "                        (validation.txt), validation.json, validation_series.csv\n"
    "                        and validation.png\n"
    "      --no-plots        skip validation.png\n"
    "      --library PATH    controller library (default: $TARVELO_DLL, or beside the\n"
    "                        program)\n"
    "  --make-bench-record STEM  run the scenario with the switching bridge and write\n"
    "                        a bench-like record (filtered, 6.4 kHz, seeded noise) of\n"
    "                        7.5 s to 9.0 s as STEM.cfg/.dat\n";

struct Arguments {
  std::string record;
  std::string benchStem;
  std::string scenario = "default";
  std::string tolerances;
  std::string folder;
  std::string libraryPath;
  sim::ValidationOptions options;
  std::vector<sim::ScenarioOverride> overrides;
  bool plots = true;
};

// 0 to go on, else the exit status.
int ParseArguments(int argc, char **argv, Arguments *a) {
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char *option) -> const char * {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tarvelo validate: %s needs a value\n", option);
        return nullptr;
      }
      return argv[++i];
    };
    const char *v = nullptr;
    std::string error;
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return -1;
    } else if (arg == "--scenario") {
      if ((v = value("--scenario")) == nullptr) return 2;
      a->scenario = v;
    } else if (arg == "--channels") {
      if ((v = value("--channels")) == nullptr) return 2;
      if (!sim::ParseMeasuredChannels(v, &a->options.channels, &error)) {
        std::fprintf(stderr, "tarvelo validate: %s\n", error.c_str());
        return 2;
      }
    } else if (arg == "--lead-in") {
      if ((v = value("--lead-in")) == nullptr) return 2;
      char *end = nullptr;
      a->options.leadIn = std::strtod(v, &end);
      if (*v == '\0' || *end != '\0' || !(a->options.leadIn >= 0.0 && a->options.leadIn < 600.0)) {
        std::fprintf(stderr, "tarvelo validate: --lead-in '%s': seconds from 0 to 600\n", v);
        return 2;
      }
    } else if (arg == "--measured-at") {
      if ((v = value("--measured-at")) == nullptr) return 2;
      const std::string where = v;
      if (where == "poc") {
        a->options.measuredAt = sim::MeasuredAt::POINT_OF_CONNECTION;
      } else if (where == "source") {
        a->options.measuredAt = sim::MeasuredAt::SOURCE;
      } else {
        std::fprintf(stderr, "tarvelo validate: --measured-at '%s': poc or source\n", v);
        return 2;
      }
    } else if (arg == "--low-pass") {
      if ((v = value("--low-pass")) == nullptr) return 2;
      char *end = nullptr;
      a->options.lowPassHz = std::strtod(v, &end);
      if (*v == '\0' || *end != '\0' ||
          !sim::CheckLowPass(a->options.lowPassHz, sim::kControllerStep, &error)) {
        std::fprintf(stderr, "tarvelo validate: --low-pass '%s': a cutoff in Hz from %g to %g\n", v,
                     sim::kMinLowPassHz, sim::kMaxLowPassFraction / sim::kControllerStep);
        return 2;
      }
    } else if (arg == "--tolerances") {
      if ((v = value("--tolerances")) == nullptr) return 2;
      a->tolerances = v;
    } else if (arg == "--set") {
      if ((v = value("--set")) == nullptr) return 2;
      sim::ScenarioOverride o;
      if (!sim::ParseOverride(v, &o, &error)) {
        std::fprintf(stderr, "tarvelo validate: %s\n", error.c_str());
        return 2;
      }
      a->overrides.push_back(o);
    } else if (arg == "-o" || arg == "--output") {
      if ((v = value("--output")) == nullptr) return 2;
      a->folder = v;
    } else if (arg == "--library" || arg == "--dll") {
      if ((v = value("--library")) == nullptr) return 2;
      a->libraryPath = v;
    } else if (arg == "--setpoints") {
      if ((v = value("--setpoints")) == nullptr) return 2;
      const std::string text = v;
      const std::size_t comma = text.find(',');
      if (comma == std::string::npos) {
        std::fprintf(stderr,
                     "tarvelo validate: --setpoints takes P,Q channel names (one may be "
                     "empty: P, or ,Q)\n");
        return 2;
      }
      a->options.activeSetpoint = text.substr(0, comma);
      a->options.reactiveSetpoint = text.substr(comma + 1);
    } else if (arg == "--no-plots") {
      a->plots = false;
    } else if (arg == "--make-bench-record") {
      if ((v = value("--make-bench-record")) == nullptr) return 2;
      a->benchStem = v;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "tarvelo validate: unknown option '%s'\n%s", arg.c_str(), kUsage);
      return 2;
    } else if (a->record.empty()) {
      a->record = arg;
    } else {
      std::fprintf(stderr, "tarvelo validate: one record at a time ('%s' and '%s')\n",
                   a->record.c_str(), arg.c_str());
      return 2;
    }
  }
  if (a->record.empty() == a->benchStem.empty()) {
    std::fprintf(stderr, "tarvelo validate: give a RECORD or --make-bench-record STEM\n%s", kUsage);
    return 2;
  }
  return 0;
}

// Draws validation.png with the system's Python; false with the reason.
bool DrawPlot(const std::string &folder, std::string *error) {
  const std::string script = folder + "/validation_plot.py";
  std::ofstream(script, std::ios::binary) << sim::ValidationPlotScript();
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    *error = "cannot start " + std::string(sim::kPlotPython);
    return false;
  }
  if (pid == 0) {
    execl(sim::kPlotPython, sim::kPlotPython, script.c_str(), folder.c_str(),
          static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = WIFEXITED(status) && WEXITSTATUS(status) == 127
                 ? std::string(sim::kPlotPython) + " is missing; no plot"
                 : "the plot script failed (python3-matplotlib needed); the table and series "
                   "are written, redraw with /usr/bin/python3 validation_plot.py FOLDER";
    return false;
  }
  return true;
}

// The record's name without folder and extension.
std::string RecordName(const std::string &path) {
  return std::filesystem::path(path).stem().string();
}

}  // namespace

int RunValidateCommand(int argc, char **argv) {
  Arguments a;
  const int parsed = ParseArguments(argc, argv, &a);
  if (parsed != 0) return parsed < 0 ? 0 : parsed;

  // Everything that can be wrong with the input is reported before
  // anything runs.
  std::string error;
  sim::Scenario scenario;
  if (!sim::LoadScenario(a.scenario, &scenario, &error, a.overrides)) {
    PrintLines(stderr, "tarvelo validate: ", error);
    return 2;
  }
  const bool tolerancesRead =
      a.tolerances.empty()
          ? sim::ParseTolerances(sim::BuiltinTolerancesText(), "built-in tolerances",
                                 &a.options.tolerances, &error)
          : sim::ReadTolerancesFile(a.tolerances, &a.options.tolerances, &error);
  if (!tolerancesRead) {
    std::fprintf(stderr, "tarvelo validate: %s\n", error.c_str());
    return 2;
  }
  sim::Recording recording;
  if (a.benchStem.empty()) {
    if (!sim::ReadRecording(a.record, &recording, &error)) {
      std::fprintf(stderr, "tarvelo validate: %s; nothing was run\n", error.c_str());
      return 2;
    }
  }
  // Paths given relative to where the program was started.
  const std::string benchStem =
      a.benchStem.empty() ? "" : std::filesystem::absolute(a.benchStem).string();
  if (a.libraryPath.empty()) a.libraryPath = DefaultLibraryPath();
  ControllerLibrary library;
  if (!LoadControllerLibrary(a.libraryPath, &library, &error)) {
    std::fprintf(stderr, "tarvelo validate: %s\n", error.c_str());
    return 2;
  }
  if (a.folder.empty())
    a.folder = "validate-out/" + (benchStem.empty() ? RecordName(a.record) : "bench-record");
  std::error_code ec;
  std::filesystem::create_directories(a.folder, ec);
  a.folder = std::filesystem::absolute(a.folder).lexically_normal().string();
  // The controller writes its trace files into the working directory.
  if (ec || chdir(a.folder.c_str()) != 0) {
    UnloadControllerLibrary(&library);
    std::fprintf(stderr, "tarvelo validate: cannot use output folder '%s'\n", a.folder.c_str());
    return 2;
  }
  const sim::ControllerEntryPoints controller{library.init, library.step, library.terminate};
  sim::ConsoleCapture capture;
  if (!sim::StartConsoleCapture(&capture, a.folder + "/controller_console.raw", &error)) {
    UnloadControllerLibrary(&library);
    std::fprintf(stderr, "tarvelo validate: %s\n", error.c_str());
    return 2;
  }

  if (!benchStem.empty()) {
    scenario.plant.bridge = sim::BridgeModel::SWITCHING;
    const bool ok = sim::WriteBenchRecording(scenario, controller, sim::BenchRecordingSettings{},
                                             benchStem, &error);
    sim::StopConsoleCapture(&capture);
    UnloadControllerLibrary(&library);
    if (!ok) {
      std::fprintf(stderr, "tarvelo validate: %s\n", error.c_str());
      return 2;
    }
    std::printf("bench record: %s.cfg, %s.dat (scenario %s, switching bridge)\n", benchStem.c_str(),
                benchStem.c_str(), scenario.name.c_str());
    return 0;
  }

  sim::ValidationRun run;
  const bool ok = sim::RunValidation(recording, scenario, controller, a.options, &run, &error);
  sim::StopConsoleCapture(&capture);
  UnloadControllerLibrary(&library);
  if (!ok) {
    std::fprintf(stderr, "tarvelo validate: %s; nothing was compared\n", error.c_str());
    return 2;
  }
  const std::string table = sim::FormatValidationTable(run.result, a.options.tolerances);
  std::ofstream(a.folder + "/validation.txt") << table;
  std::ofstream(a.folder + "/validation.json")
      << sim::ValidationJson(run.result, a.options.tolerances, a.record);
  if (!sim::WriteValidationSeries(run, a.folder + "/validation_series.csv", &error)) {
    std::fprintf(stderr, "tarvelo validate: %s\n", error.c_str());
  } else if (a.plots && !DrawPlot(a.folder, &error)) {
    std::fprintf(stderr, "tarvelo validate: %s\n", error.c_str());
  }
  std::printf(
      "record %s (%zu samples, %.3f s, trigger at %.6f s), scenario %s; record time 0 is "
      "simulation time %.3f s\n\n",
      a.record.c_str(), recording.time.size(), recording.time.back(), recording.triggerTime,
      scenario.name.c_str(), a.options.leadIn);
  std::fputs(table.c_str(), stdout);
  for (const std::string &line : sim::FailureLines(run.result, a.options.tolerances))
    std::printf("failed: %s\n", line.c_str());
  std::printf("\noutput folder: %s\n", a.folder.c_str());
  return run.result.overall == sim::Verdict::PASS ? 0 : 1;
}

}  // namespace tarvelo

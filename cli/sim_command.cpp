// tarvelo sim: one closed-loop scenario, from standstill, into an output
// folder holding the CSV record, the summary, the plots and the controller's
// own trace files.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_text.h"
#include "commands.h"
#include "common/embedded_files.h"
#include "console_text.h"
#include "output_folder.h"
#include "run/console_capture.h"
#include "run/event_timing.h"
#include "run/plots.h"
#include "run/reference_tables.h"
#include "run/run_record.h"
#include "run/scenario_session.h"
#include "scenario/builtin_scenarios.h"
#include "scenario_options.h"
#include "steady_controller.h"
#include "tarvelo/parameters.h"
#include "tarvelo_loader.h"

namespace tarvelo {
namespace {

std::string FormatRange(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Printed with kSteadyOptionsUsage after it: to standard output for --help, and to standard error
// after an unknown option.
constexpr const char *kUsage =
    "usage: tarvelo sim [SCENARIO] [options]\n"
    "\n"
    "Runs SCENARIO (a .toml file or the name of a built-in scenario; default:\n"
    "'default') in closed loop with the controller library, from standstill (or\n"
    "from its steady state: --from-steady, or [initial] state = \"running\").\n"
    "\n"
    "options:\n"
    "  -o, --output DIR     output folder (default: sim-out/<scenario>; when that holds\n"
    "                       results, the next free sim-out/<scenario>-2, -3, ...)\n"
    "      --force          write into an -o folder that already holds results\n"
    "      --format F       the record: csv (default), csv.gz (the same text gzip-compressed,\n"
    "                       read as it is by numpy and pandas) or comtrade (binary .cfg + .dat)\n"
    "      --comtrade       the record as COMTRADE only: --format comtrade\n"
    "      --no-plots       skip the PNG plots\n"
    "      --no-csv         write no record (the plots are still drawn)\n"
    "      --set KEY=VALUE  change one scenario value (repeatable), checked as the file is:\n"
    "                       plant.short_circuit_ratio=3, duration=\"10 s\", "
    "event.0.magnitude=0.3,\n"
    "                       command.1.active_power=0.5, controller.lv_reactive_gain=3;\n"
    "                       KEY= (empty) removes KEY\n"
    "      --unset KEY      remove one scenario key (repeatable): event.0.magnitude, or a\n"
    "                       whole event as event.1\n"
    "      --library PATH   controller library (default: $TARVELO_DLL, or beside the program);\n"
    "                       --dll is the same option\n"
    "      --list           list the built-in scenarios with their descriptions\n"
    "      --show NAME      print a built-in scenario's TOML text\n"
    "      --list-parameters  list the plant parameters of a scenario's [plant] table\n"
    "      --list-signals   list the signals a scenario can record\n"
    "      --list-controller-parameters  list the ParameterVector elements a scenario's\n"
    "                       [controller] table sets by name, with defaults and ranges\n";

// The parameter table as a scenario's [controller] table uses it.
std::string ControllerParameterTable() {
  // The column widths here follow the field widths of the snprintf below: element right-aligned in
  // 7, name 24, unit 5, default 12, range 20.
  std::string text =
      "element  name                     unit  default      range                after start-up\n";
  for (const ParameterInfo &p : kParameters) {
    // Only parameters marked as read are listed; the closing sentence names the elements the
    // controller does not read.
    if (!p.read) continue;
    char line[400];
    // Each parameter takes two lines: the columns, then its description indented nine spaces (the
    // 7-wide element column plus two spaces) so that it starts under the name. snprintf cuts a
    // line at 399 characters instead of writing past the buffer, and %-12.10g shows a default with
    // up to ten significant digits.
    std::snprintf(line, sizeof line, "%7d  %-24s %-5s %-12.10g %-20s %s\n         %s\n", p.element,
                  p.name, p.unit, p.defaultValue,
                  (FormatRange(p.minimum) + " to " + FormatRange(p.maximum)).c_str(),
                  p.actsAfterStartup ? "acts" : "start value only", p.description);
    text += line;
  }
  text += "Elements 8, 9 and 13 to 18 are not read by the controller.\n";
  return text;
}

}  // namespace

// argv starts at the first argument after "sim". The exit status is 0 for a completed run or an
// information option, 2 for bad usage or a setup failure, and 1 when the run itself fails.
int RunSimCommand(int argc, char **argv) {
  std::string scenarioName = "default";
  std::string folder;
  std::string libraryPath;
  bool plots = true;
  bool csv = true;
  sim::RecordFormat format = sim::RecordFormat::CSV;
  bool force = false;
  std::vector<sim::ScenarioOverride> overrides;
  SteadyStartOptions steady;
  // One pass over the arguments. --help, --list, --show and the --list-* options exit at once, so
  // later arguments are not read. When several scenario names are given, the last one wins.
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves i onto the option's value, so the loop's ++i goes on to the argument after it; returns
    // null when the option is the last argument.
    auto value = [&](const char *option) -> const char * {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tarvelo sim: %s needs a value\n", option);
        return nullptr;
      }
      return argv[++i];
    };
    std::string optionError;
    // Tried first. It returns true for both of its options even when it sets an error, so the
    // empty-error check tells a taken option from a malformed one.
    if (ParseSteadyOption(argc, argv, &i, &steady, &optionError)) {
      if (!optionError.empty()) {
        std::fprintf(stderr, "tarvelo sim: %s\n", optionError.c_str());
        return 2;
      }
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kSteadyOptionsUsage, stdout);
      return 0;
    } else if (arg == "-o" || arg == "--output") {
      const char *v = value("--output");
      if (v == nullptr) return 2;
      folder = v;
    } else if (arg == "--library" || arg == "--dll") {
      const char *v = value("--library");
      if (v == nullptr) return 2;
      libraryPath = v;
    } else if (std::string error;
               TakeScenarioOption(argc, argv, &i, &overrides, &error) != OptionTaken::NOT_MINE) {
      if (!error.empty()) {
        std::fprintf(stderr, "tarvelo sim: %s\n", error.c_str());
        return 2;
      }
    } else if (arg == "--force") {
      force = true;
    } else if (arg == "--comtrade") {
      // --comtrade and --format both set the format, so whichever comes later on the command line
      // wins.
      format = sim::RecordFormat::COMTRADE;
    } else if (arg == "--format") {
      const char *v = value("--format");
      std::string error;
      if (v == nullptr) return 2;
      if (!sim::ParseRecordFormat(v, &format, &error)) {
        std::fprintf(stderr, "tarvelo sim: %s\n", error.c_str());
        return 2;
      }
    } else if (arg == "--no-plots") {
      plots = false;
    } else if (arg == "--no-csv") {
      csv = false;
    } else if (arg == "--list") {
      std::fputs(sim::BuiltinScenarioList().c_str(), stdout);
      return 0;
    } else if (arg == "--show") {
      const char *v = value("--show");
      if (v == nullptr) return 2;
      for (const auto &file : sim::BuiltinScenarioFiles()) {
        // Only the exact names of built-in scenarios match; a .toml path is not looked up here.
        if (std::strcmp(file.name, v) == 0) {
          std::fputs(file.text, stdout);
          return 0;
        }
      }
      std::fprintf(stderr, "tarvelo sim: no built-in scenario '%s'\n", v);
      return 2;
    } else if (arg == "--list-parameters") {
      std::fputs(sim::PlantParameterTable().c_str(), stdout);
      return 0;
    } else if (arg == "--list-controller-parameters") {
      std::fputs(ControllerParameterTable().c_str(), stdout);
      return 0;
    } else if (arg == "--list-signals") {
      std::fputs(sim::RecordSignalTable().c_str(), stdout);
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "tarvelo sim: unknown option '%s'\n", arg.c_str());
      std::fputs(kUsage, stderr);
      std::fputs(kSteadyOptionsUsage, stderr);
      return 2;
    } else {
      scenarioName = arg;
    }
  }

  // Everything that can be wrong with the scenario is reported before
  // anything runs.
  sim::Scenario scenario;
  std::string error;
  // The overrides are applied during loading, so a bad --set is reported like a fault in the file.
  // The error text goes through PrintLines with the command's prefix.
  if (!sim::LoadScenario(scenarioName, &scenario, &error, overrides)) {
    PrintLines(stderr, "tarvelo sim: ", error);
    return 2;
  }
  // Warnings are printed and the run still goes ahead.
  for (const auto &warning : scenario.warnings)
    std::fprintf(stderr, "tarvelo sim: %s\n", warning.c_str());
  if (libraryPath.empty()) libraryPath = DefaultLibraryPath();
  steady.wanted = steady.wanted || scenario.startRunning;
  // Checked before the library is loaded, so a --library that does not match fails before anything
  // is loaded.
  if (steady.wanted && !CheckLibraryForSteadyStart(libraryPath, &error)) {
    std::fprintf(stderr, "tarvelo sim: %s\n", error.c_str());
    return 2;
  }
  ControllerLibrary library;
  // Loaded for both kinds of start, because the session always receives the library's entry
  // points; a steady start opens the built-in controller in addition.
  if (!LoadControllerLibrary(libraryPath, &library, &error)) {
    std::fprintf(stderr, "tarvelo sim: %s\n", error.c_str());
    return 2;
  }
  sim::SteadyStartSetup steadySetup;
  steadySetup.cacheFolder = steady.cacheFolder;
  if (steady.wanted && !OpenBuiltInController(&steadySetup.controller, &error)) {
    std::fprintf(stderr, "tarvelo sim: %s\n", error.c_str());
    return 2;
  }
  const bool folderGiven = !folder.empty();
  // The default is sim-out/<scenario name>. folderGiven tells ChooseOutputFolder whether --force
  // applies, and on success folder is replaced by the folder it chose.
  if (!ChooseOutputFolder(folderGiven ? folder : "sim-out/" + scenario.name, folderGiven, force,
                          &folder, &error)) {
    std::fprintf(stderr, "tarvelo sim: %s\n", error.c_str());
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Made absolute before the chdir, relative to the directory the program started in, so the paths
  // built from folder later stay valid. The chdir makes the folder the working directory, so files
  // the controller writes with relative names land there; it is skipped when create_directories
  // already failed.
  folder = std::filesystem::absolute(folder).lexically_normal().string();
  if (ec || chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "tarvelo sim: cannot use output folder '%s'\n", folder.c_str());
    return 2;
  }

  sim::ControllerEntryPoints controller{library.init, library.step, library.terminate};
  sim::SessionOptions options;
  options.folder = folder;
  options.csv = csv;
  options.format = format;
  options.progress = true;
  // Points at the local steadySetup, which stays alive until the session has returned.
  if (steady.wanted) options.steady = &steadySetup;
  sim::SessionResult result;
  // Python and matplotlib load while the run goes on.
  sim::Plotter plotter;
  // A plotter that fails to start only turns the plots off; the run goes on.
  if (plots && !sim::StartPlotter(&plotter, folder, scenario, &error)) {
    std::fprintf(stderr, "tarvelo sim: plots skipped: %s\n", error.c_str());
    plots = false;
  }
  if (plots)
    options.observer = [&plotter](const sim::StepRecord &step) {
      sim::RecordPlotStep(&plotter, step);
    };
  sim::ConsoleCapture capture;
  const std::string consoleRaw = folder + "/controller_console.raw";
  // Started after the plotter, so on failure the plotter is cancelled before the early return. The
  // raw capture file sits in the output folder.
  if (!sim::StartConsoleCapture(&capture, consoleRaw, &error)) {
    sim::CancelPlotter(&plotter);
    std::fprintf(stderr, "tarvelo sim: %s\n", error.c_str());
    return 2;
  }
  const bool ok = sim::RunScenarioSession(scenario, controller, options, &result, &error);
  // The built-in controller is closed while the capture is still running, so whatever it prints on
  // termination is captured. The library is unloaded before the console text is written out.
  if (steady.wanted) CloseBuiltInController(&steadySetup.controller);
  sim::StopConsoleCapture(&capture);
  UnloadControllerLibrary(&library);
  // Written even when the run failed, so the console of a failed run is kept. An empty result
  // prints no console section below.
  const std::string console = WriteConsoleText(consoleRaw, folder + "/controller_console.txt");
  // A failed run exits with 1, apart from the 2 of setup errors; the plotter is cancelled rather
  // than finished.
  if (!ok) {
    sim::CancelPlotter(&plotter);
    std::fprintf(stderr, "tarvelo sim: %s\n", error.c_str());
    return 1;
  }

  // A run begun at its steady state starts connected: its connection lies
  // before the first step it saw.
  if (!result.start.steady) {
    for (const auto &warning : sim::EventsBeforeConnection(scenario, result.summary))
      std::fprintf(stderr, "tarvelo sim: %s\n", warning.c_str());
  }
  if (!result.start.note.empty())
    std::fprintf(stderr, "tarvelo sim: %s\n", result.start.note.c_str());
  // The description of the run's start is printed only when a steady start was asked for.
  std::string summary =
      (steady.wanted ? sim::DescribeRunStart(result.start) + "\n" : std::string()) +
      sim::FormatSummary(result.summary);
  char timing[160];
  // Simulated time is the duration minus the start time: a 10 s scenario that begins at 2 s
  // reports 8.000 s. The label says whether record writing falls inside the wall time; the plots
  // are drawn only after this.
  std::snprintf(timing, sizeof timing, "\nsimulated %.3f s in %.3f s of wall time (%s)\n",
                scenario.duration - result.start.time, result.wallSeconds,
                csv ? "records included, plots not" : "no record written");
  summary += timing;
  // summary.txt holds the same text that is printed to standard output.
  std::ofstream(folder + "/summary.txt") << summary;
  std::fputs(summary.c_str(), stdout);
  if (!console.empty()) {
    std::printf("\ncontroller console (controller_console.txt):\n");
    PrintLines(stdout, "  ", console);
  }

  // The plots are finished after the summary, so the summary appears first. A failure here is only
  // reported, and the exit status stays 0.
  if (plots &&
      !sim::FinishPlots(&plotter, folder, sim::DisturbanceWindows(result.summary), &error)) {
    std::fprintf(stderr, "tarvelo sim: plots skipped: %s\n", error.c_str());
  }
  std::printf("\noutput folder: %s\n", folder.c_str());
  return 0;
}

}  // namespace tarvelo

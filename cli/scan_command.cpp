// tarvelo scan: the converter's small-signal admittance at the point of
// connection over frequency, at a scenario's operating point, in the dq and
// the sequence frame; with --grid-scr, its stability against that grid.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_text.h"
#include "commands.h"
#include "common/embedded_files.h"
#include "common/quantity.h"
#include "console_text.h"
#include "run/console_capture.h"
#include "run/plots.h"
#include "scan/grid_stability.h"
#include "scan/scan_export.h"
#include "scan/scan_points_file.h"
#include "scan/scan_run.h"
#include "scenario/builtin_scenarios.h"
#include "scenario/scenario_reader.h"
#include "scenario/scenario_writer.h"
#include "tarvelo_loader.h"

namespace tarvelo {
namespace {

// The help text, printed to standard output for -h or --help and added after the message for an
// unknown option.
constexpr const char *kUsage =
    "usage: tarvelo scan [SCENARIO] [options]\n"
    "\n"
    "Measures the converter's admittance at the point of connection over frequency at\n"
    "the operating point of SCENARIO (a .toml file or a built-in name; default\n"
    "'default'), with the controller library in the loop: one process per frequency\n"
    "and axis injects a small voltage in series with the grid and measures the\n"
    "current. Writes admittance.csv, admittance_dq.s2p, admittance_sequence.s2p and\n"
    "the plots into the output folder.\n"
    "\n"
    "options:\n"
    "      --at TIME        operating point, s (default: the first grid event's start,\n"
    "                       else the scenario's end); later events and commands are left out\n"
    "      --from F         lowest frame frequency (default 1Hz)\n"
    "      --to F           highest frame frequency (default 5kHz, at most 8kHz)\n"
    "      --points N       frequencies, spread logarithmically (default 60)\n"
    "      --frame dq|sequence  the frame the printed table and the first plot use\n"
    "                       (default dq; both are written)\n"
    "      --amplitude X    injection, fraction of the phase peak voltage (default 0.005)\n"
    "      --tones N        inject up to N frequencies at once per case process (1 to 16,\n"
    "                       default 1), chosen so that their responses do not meet;\n"
    "                       each tone gets X / sqrt(N)\n"
    "      --grid-scr S     judge stability against a grid of short-circuit ratio S\n"
    "      --grid-xr X      that grid's X/R (default: the scenario's)\n"
    "  -j, --jobs N         case processes at once (default: the processors)\n"
    "  -o, --output DIR     output folder (default: scan-out/<scenario>)\n"
    "      --set KEY=VALUE  change one scenario value (repeatable), as tarvelo sim does\n"
    "      --no-plots       skip the PNG plots\n"
    "      --library PATH   controller library (default: $TARVELO_DLL, or beside the program)\n"
    "      --scheduler ADDR run the frequencies as cases on a Dask scheduler (tcp://HOST:PORT\n"
    "                       on this machine, tls://HOST:PORT with --tls DIR on another), into\n"
    "                       the resumable database scan.sqlite of the output folder\n"
    "      --tls DIR        the certificates of a tls:// scheduler (tarvelo sweep certificates)\n"
    "\n"
    "what the cases of --scheduler run (not for use by hand):\n"
    "      --plan           print the frequencies, the operating point's instant and the\n"
    "                       scenario as run, then stop\n"
    "      --case K --case-output FILE  scan the K-th frequency (from 0) into FILE\n"
    "      --points-from FILE  take the points from FILE (the cases' files joined) instead\n"
    "                       of running them\n";

// Accepts only when strtod consumes the whole text and yields a finite number above zero: "2.5"
// passes, while "0", "5x", "" and "inf" fail. *value is written even on failure, and the --case
// parsing uses that to read "0".
bool ParsePositive(const char *text, double *value) {
  char *end = nullptr;
  *value = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(*value) && *value > 0.0;
}

// Builds the stability report from the findings: the grid's SCR, X/R and per-phase R and L, the
// Nyquist encirclement count, a verdict, both margins and the least-damped mode. f1 is the grid
// frequency, used to carry the dq-frame mode over into the phases.
std::string StabilityText(const sim::StabilityFindings &f, const sim::GridImpedance &grid,
                          double f1) {
  std::string text;
  char line[320];
  std::snprintf(line, sizeof line,
                "\nstability against a grid of SCR %.3g, X/R %.3g (%.3f mOhm, %.1f uH per phase)\n",
                grid.shortCircuitRatio, grid.xOverR, grid.resistance * 1e3, grid.inductance * 1e6);
  text += line;
  std::snprintf(line, sizeof line,
                "  generalised Nyquist: the eigenloci of Zg Y encircle -1 %d time(s) clockwise\n"
                "  over the %d assessed frequencies and their mirror\n",
                f.encirclements, f.pointsUsed);
  text += line;
  // A negative count means counter-clockwise encirclements, and it is reported as not assessable
  // rather than as stable or unstable.
  if (f.encirclements < 0) {
    text +=
        "  verdict                     not assessable: counter-clockwise encirclements, which a\n"
        "                              stable converter on a passive grid cannot give; scan a "
        "wider band\n";
  } else {
    // Zero encirclements reads as stable only within the scanned band; any positive count is
    // reported as unstable.
    text +=
        f.encirclements > 0
            ? "  verdict                     UNSTABLE: the loop has poles in the right half plane\n"
            : "  verdict                     stable within the scanned band\n";
  }
  if (f.gainMargin.found) {
    std::snprintf(line, sizeof line,
                  "  gain margin                 %.2f dB at %.1f Hz (dq frame)\n",
                  f.gainMargin.value, f.gainMargin.hz);
  } else {
    std::snprintf(line, sizeof line,
                  "  gain margin                 not assessable: no locus crosses the negative "
                  "real axis in the band\n");
  }
  text += line;
  if (f.phaseMargin.found) {
    std::snprintf(line, sizeof line,
                  "  phase margin                %.1f deg at %.1f Hz (dq frame)\n",
                  f.phaseMargin.value, f.phaseMargin.hz);
  } else {
    std::snprintf(line, sizeof line,
                  "  phase margin                not assessable: no locus crosses the unit "
                  "circle in the band\n");
  }
  text += line;
  // A dq-frame mode at f appears at f1 + f and |f1 - f| in the phases: with f1 = 50 Hz, a mode at
  // 30 Hz shows at 80 and 20 Hz, and a mode at 70 Hz shows at 120 and 20 Hz.
  std::snprintf(line, sizeof line,
                "  least-damped mode           %.1f Hz in the dq frame (%.1f and %.1f Hz in the "
                "phases), a locus %.3f from -1\n",
                f.modeHz, f1 + f.modeHz, std::fabs(f1 - f.modeHz), f.modeDistance);
  text += line;
  // Flagged when the mode was found at an end of the band, so the smallest distance may lie beyond
  // it.
  if (f.modeAtEdge)
    text += "                              at the edge of the band: the mode may lie outside it\n";
  return text;
}

// Each band is a [from, to] pair in Hz in the dq frame; an empty list means that no assessed
// frequency had a negative eigenvalue in the Hermitian part.
std::string PassivityText(const std::vector<std::array<double, 2>> &bands) {
  if (bands.empty()) return "  passive (Hermitian part positive) at every assessed frequency\n";
  std::string text = "  not passive (Hermitian part of Y has a negative eigenvalue):\n";
  for (const auto &b : bands) {
    char line[96];
    std::snprintf(line, sizeof line, "    %.1f to %.1f Hz (dq frame)\n", b[0], b[1]);
    text += line;
  }
  return text;
}

// One row per scan point in either frame. In the sequence frame the row's frequency is shifted by
// the grid frequency f1, so a 10 Hz dq point at f1 = 50 Hz prints as 60 Hz, and the dq matrix is
// converted with SequenceFromDq. Angles go from radians to degrees through the factor 180/pi.
std::string TableText(const sim::ScanResult &scan, bool sequence) {
  std::string text = sequence
                         ? "\n  f+f1 [Hz]    |Ypp| [S]  Ypp [deg]    |Ypn| [S]  |Ynn| [S]  note\n"
                         : "\n  f [Hz]       |Ydd| [S]  Ydd [deg]    |Ydq| [S]  |Yqd| [S]  "
                           "|Yqq| [S]  Yqq [deg]  note\n";
  const double f1 = scan.operatingPoint.gridFrequency;
  for (const sim::ScanPoint &p : scan.points) {
    char line[256];
    // A point that could not be assessed prints only its frequency and its note, in either frame.
    if (!p.assessable) {
      std::snprintf(line, sizeof line, "  %-11.2f  not assessable: %s\n",
                    sequence ? p.hz + f1 : p.hz, p.note.c_str());
    } else if (sequence) {
      const sim::Matrix2 s = sim::SequenceFromDq(p.dq);
      std::snprintf(line, sizeof line, "  %-11.2f  %9.4g  %9.2f    %9.4g  %9.4g  %s\n", p.hz + f1,
                    std::abs(s.m[0][0]), std::arg(s.m[0][0]) * 57.29577951308232,
                    std::abs(s.m[0][1]), std::abs(s.m[1][1]), p.note.c_str());
    } else {
      // The dq rows show the magnitudes of all four entries but the phases of only the diagonal
      // entries Ydd and Yqq.
      const auto &m = p.dq.m;
      std::snprintf(line, sizeof line,
                    "  %-11.2f  %9.4g  %9.2f    %9.4g  %9.4g  %9.4g  %9.2f  %s\n", p.hz,
                    std::abs(m[0][0]), std::arg(m[0][0]) * 57.29577951308232, std::abs(m[0][1]),
                    std::abs(m[1][0]), std::abs(m[1][1]), std::arg(m[1][1]) * 57.29577951308232,
                    p.note.c_str());
    }
    text += line;
  }
  return text;
}

// Draws the plots with the system's Python; false with the reason.
bool DrawPlots(const std::string &folder, bool sequence, bool loop, std::string *error) {
  // The embedded plot script is written into the output folder on each call, so it can also be
  // rerun there by hand, as the failure message suggests.
  const std::string script = folder + "/scan_plot.py";
  std::ofstream(script, std::ios::binary) << sim::ScanPlotScriptText();
  // Flushed before fork so that text still buffered in stdout is not copied into the child and
  // printed twice.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    *error = "cannot start " + std::string(sim::kPlotPython);
    return false;
  }
  // In the child, the script's arguments are the output folder, the frame of the first plot and
  // whether loop.csv is to be drawn.
  if (pid == 0) {
    const std::string frame = sequence ? "sequence" : "dq";
    execl(sim::kPlotPython, sim::kPlotPython, script.c_str(), folder.c_str(), frame.c_str(),
          loop ? "loop" : "noloop", static_cast<char *>(nullptr));
    // Reached only when execl fails; the status 127 lets the parent tell a missing interpreter
    // apart from a failing script.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A crash or any nonzero exit counts as failure; 127 is reported as a missing Python, and
  // anything else as the script failing.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = WIFEXITED(status) && WEXITSTATUS(status) == 127
                 ? std::string(sim::kPlotPython) + " is missing"
                 : "the plot script failed (python3-matplotlib and python3-numpy needed); the "
                   "tables are written, redraw with /usr/bin/python3 scan_plot.py FOLDER";
    return false;
  }
  return true;
}

// The plan, the operating point's instant and the scenario as it will run:
// what a case's identity in the scan database is made of.
void PrintPlan(const sim::Scenario &scenario, const sim::ScanSettings &settings) {
  // Tab-separated lines on stdout. Doubles use %.17g so that each one reads back as the same
  // double; each frequency line gives its index, its Hz, its lead steps and its window steps.
  std::printf("name\t%s\n", scenario.name.c_str());
  std::printf("at\t%.17g\n", sim::ScanInstant(scenario, settings.at));
  std::printf("amplitude\t%.17g\n", settings.amplitudeFraction);
  for (std::size_t k = 0; k < settings.frequencies.size(); ++k) {
    const sim::ScanFrequency &f = settings.frequencies[k];
    std::printf("frequency\t%zu\t%.17g\t%ld\t%ld\n", k, f.hz, f.leadSteps, f.windowSteps);
  }
  std::printf("scenario\n%s", sim::WriteScenario(scenario).c_str());
}

// The points read from a file must be the plan's frequencies, in order.
bool PointsMatchPlan(const sim::ScanResult &scan, const sim::ScanSettings &settings,
                     std::string *error) {
  // The count must equal the plan's: 59 points for 60 frequencies fail here, before any frequency
  // is compared.
  if (scan.points.size() != settings.frequencies.size()) {
    *error = std::to_string(scan.points.size()) + " points for the " +
             std::to_string(settings.frequencies.size()) + " frequencies of the scan";
    return false;
  }
  for (std::size_t k = 0; k < scan.points.size(); ++k) {
    // Compared exactly and in order, so a point at a frequency the plan does not hold, or a
    // reordered file, is refused.
    if (scan.points[k].hz != settings.frequencies[k].hz) {
      *error = "point " + std::to_string(k) + " is at " + std::to_string(scan.points[k].hz) +
               " Hz, the scan's frequency is " + std::to_string(settings.frequencies[k].hz) + " Hz";
      return false;
    }
  }
  return true;
}

}  // namespace

// Runs the scan subcommand. It parses the options, plans the frequencies and loads the scenario.
// It then prints the plan, scans one case into a file, or scans every frequency (or reads the
// points from --points-from) and writes the tables, the Touchstone files, the stability findings
// and the plots. Returns 0 on success and 2 on a usage or input fault. Returns 1 on a run or
// output fault or unassessable stability, and 3 when a case file cannot be written.
int RunScanCommand(int argc, char **argv) {
  // On a Dask scheduler: the cases and the database are the study
  // runner's work, which comes back here for each case and the tables.
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "--scheduler") {
      // The sweep command gets "scan" as its first argument, followed by every argument of this
      // command unchanged, --scheduler included.
      std::vector<char *> args{const_cast<char *>("scan")};
      for (int k = 0; k < argc; ++k) args.push_back(argv[k]);
      return RunSweepCommand(static_cast<int>(args.size()), args.data());
    }
  }
  std::string scenarioName = "default";
  std::string folder, libraryPath, caseOutput, pointsFrom;
  long caseIndex = -1;
  bool planOnly = false;
  // at and the grid values start at -1, meaning not given. at is passed on as it is, gridXr falls
  // back to the scenario's X/R, and gridScr leaves the stability check out.
  double fromHz = 1.0, toHz = 5000.0, at = -1.0, gridScr = -1.0, gridXr = -1.0;
  int points = 60;
  bool sequence = false, plots = true;
  sim::ScanSettings settings;
  // The default job count is the number of online processors; -j replaces it.
  settings.jobs = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  std::vector<sim::ScenarioOverride> overrides;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--no-plots") {
      plots = false;
      continue;
    }
    if (arg == "--plan") {
      planOnly = true;
      continue;
    }
    // Any argument not starting with a dash names the scenario; when several are given, the last
    // one wins.
    if (!arg.empty() && arg[0] != '-') {
      scenarioName = arg;
      continue;
    }
    // Each option in this list takes its value from the next argument; --dll is accepted as
    // another spelling of --library.
    const bool known = arg == "--at" || arg == "--from" || arg == "--to" || arg == "--points" ||
                       arg == "--frame" || arg == "--amplitude" || arg == "--grid-scr" ||
                       arg == "--grid-xr" || arg == "-j" || arg == "--jobs" || arg == "-o" ||
                       arg == "--output" || arg == "--set" || arg == "--library" ||
                       arg == "--dll" || arg == "--case" || arg == "--case-output" ||
                       arg == "--points-from" || arg == "--tls" || arg == "--tones";
    if (!known) {
      std::fprintf(stderr, "tarvelo scan: unknown option '%s'\n%s", arg.c_str(), kUsage);
      return 2;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "tarvelo scan: %s needs a value\n", arg.c_str());
      return 2;
    }
    const std::string value = argv[++i];
    bool ok = true;
    double number = 0.0;
    std::string error;
    if (arg == "--at") {
      // --at takes a quantity with a time unit and must be above zero, which keeps it apart from
      // the -1 that means the default instant.
      ok = sim::ParseQuantity(value, sim::Dimension::TIME, &at, &error) && at > 0.0;
    } else if (arg == "--from") {
      ok = sim::ParseQuantity(value, sim::Dimension::FREQUENCY, &fromHz, &error);
    } else if (arg == "--to") {
      ok = sim::ParseQuantity(value, sim::Dimension::FREQUENCY, &toHz, &error);
    } else if (arg == "--points" || arg == "-j" || arg == "--jobs") {
      // --points and --jobs must be whole numbers from 1 to 99999: "60" passes, while "2.5" and
      // "0" fail.
      ok = ParsePositive(value.c_str(), &number) && number == std::floor(number) && number < 1e5;
      if (ok) (arg == "--points" ? points : settings.jobs) = static_cast<int>(number);
    } else if (arg == "--tones") {
      // --tones must be a whole number from 1 to kMaxTonesPerCase.
      ok = ParsePositive(value.c_str(), &number) && number == std::floor(number) &&
           number <= sim::kMaxTonesPerCase;
      if (ok) settings.tonesPerCase = static_cast<int>(number);
    } else if (arg == "--frame") {
      ok = value == "dq" || value == "sequence";
      sequence = value == "sequence";
    } else if (arg == "--amplitude") {
      // --amplitude is a fraction of the phase peak voltage, accepted above 0 and up to 0.1.
      ok = ParsePositive(value.c_str(), &settings.amplitudeFraction) &&
           settings.amplitudeFraction <= 0.1;
    } else if (arg == "--grid-scr") {
      ok = ParsePositive(value.c_str(), &gridScr);
    } else if (arg == "--grid-xr") {
      ok = ParsePositive(value.c_str(), &gridXr);
    } else if (arg == "-o" || arg == "--output") {
      folder = value;
    } else if (arg == "--library" || arg == "--dll") {
      libraryPath = value;
    } else if (arg == "--case") {
      // Case indices start at 0, which ParsePositive refuses. For the text "0" its strtod still
      // leaves number at 0, so that one value is let through and then passes the whole-number
      // check.
      ok = ParsePositive(value.c_str(), &number) || value == "0";
      ok = ok && number == std::floor(number) && number < 1e5;
      caseIndex = ok ? static_cast<long>(number) : -1;
    } else if (arg == "--case-output") {
      caseOutput = value;
    } else if (arg == "--points-from") {
      pointsFrom = value;
    } else if (arg == "--tls") {
      // --tls gets here only without --scheduler, since any --scheduler hands the whole command
      // line to the sweep command before this loop.
      ok = false;  // only with --scheduler
    } else if (arg == "--set") {
      sim::ScenarioOverride o;
      std::string error;
      // A bad --set prints the parser's own message instead of the generic one below.
      if (!sim::ParseOverride(value, &o, &error)) {
        std::fprintf(stderr, "tarvelo scan: %s\n", error.c_str());
        return 2;
      }
      overrides.push_back(o);
    }
    if (!ok) {
      std::fprintf(stderr, "tarvelo scan: %s '%s' is not valid (see tarvelo scan --help)\n",
                   arg.c_str(), value.c_str());
      return 2;
    }
  }
  std::string error;
  // The frequencies are planned from --from, --to and --points before the scenario is loaded, so a
  // bad band fails first.
  if (!sim::PlanScanFrequencies(fromHz, toHz, points, &settings.frequencies, &error)) {
    std::fprintf(stderr, "tarvelo scan: %s\n", error.c_str());
    return 2;
  }
  sim::Scenario scenario;
  if (!sim::LoadScenario(scenarioName, &scenario, &error, overrides)) {
    PrintLines(stderr, "tarvelo scan: ", error);
    return 2;
  }
  for (const auto &warning : scenario.warnings)
    std::fprintf(stderr, "tarvelo scan: %s\n", warning.c_str());
  // Still -1 when --at was not given; PrintPlan shows the instant that sim::ScanInstant derives
  // from this value.
  settings.at = at;
  // --plan returns before the case options are checked, so it prints the whole plan even when
  // --case is also given.
  if (planOnly) {
    PrintPlan(scenario, settings);
    return 0;
  }
  // True when exactly one of --case and --case-output was given; both together, or neither, are
  // accepted.
  if ((caseIndex >= 0) != !caseOutput.empty()) {
    std::fprintf(stderr, "tarvelo scan: --case and --case-output go together\n");
    return 2;
  }
  // Indices run from 0 to one less than the frequency count: with 60 points, --case 60 is refused.
  if (caseIndex >= static_cast<long>(settings.frequencies.size())) {
    std::fprintf(stderr, "tarvelo scan: --case %ld: the scan has %zu frequencies\n", caseIndex,
                 settings.frequencies.size());
    return 2;
  }
  if (caseIndex >= 0) {
    // A case narrows the plan to its one frequency, so the scan and PointsMatchPlan both see only
    // that frequency.
    settings.frequencies = {settings.frequencies[static_cast<std::size_t>(caseIndex)]};
    settings.jobs = std::min(settings.jobs, 2);  // its two axes
  }
  if (gridXr < 0.0) gridXr = scenario.plant.xOverR;
  sim::ScanResult scan;
  // Points read from the joined case files take the place of the run, and they must match the plan
  // frequency for frequency.
  if (!pointsFrom.empty()) {
    if (!sim::ReadScanPoints(pointsFrom, &scan, &error) ||
        !PointsMatchPlan(scan, settings, &error)) {
      std::fprintf(stderr, "tarvelo scan: %s: %s\n", pointsFrom.c_str(), error.c_str());
      return 2;
    }
  }
  // Made absolute before the chdir into the output folder below, so a relative case path still
  // names the place the caller gave.
  if (!caseOutput.empty()) caseOutput = std::filesystem::absolute(caseOutput).string();
  if (libraryPath.empty()) libraryPath = DefaultLibraryPath();
  ControllerLibrary library;
  // The controller library is loaded only when points are to be run; --points-from works without
  // it.
  if (pointsFrom.empty() && !LoadControllerLibrary(libraryPath, &library, &error)) {
    std::fprintf(stderr, "tarvelo scan: %s\n", error.c_str());
    return 2;
  }
  // The default output folder is scan-out/ followed by the scenario's name, relative to the
  // current directory.
  if (folder.empty()) folder = "scan-out/" + scenario.name;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  folder = std::filesystem::absolute(folder).lexically_normal().string();
  // The creation error is checked together with chdir. The output folder then becomes the working
  // directory, and the path printed and handed to the plot script is absolute.
  if (ec || chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "tarvelo scan: cannot use output folder '%s'\n", folder.c_str());
    return 2;
  }

  double wall = 0.0;
  if (pointsFrom.empty()) {
    // The controller's console output goes to controller_console.raw for the length of the scan.
    sim::ConsoleCapture capture;
    if (!sim::StartConsoleCapture(&capture, folder + "/controller_console.raw", &error)) {
      std::fprintf(stderr, "tarvelo scan: %s\n", error.c_str());
      return 2;
    }
    const sim::ControllerEntryPoints controller{library.init, library.step, library.terminate};
    const auto started = std::chrono::steady_clock::now();
    const bool ran = sim::RunAdmittanceScan(scenario, controller, settings, &scan, &error);
    // Only the scan itself is timed, for the summary line.
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Capture is stopped and the library unloaded before the raw console file is turned into text.
    // This happens whether or not the scan ran, so the text exists for a failed run too.
    sim::StopConsoleCapture(&capture);
    UnloadControllerLibrary(&library);
    WriteConsoleText(folder + "/controller_console.raw", folder + "/controller_console.txt");
    if (!ran) {
      std::fprintf(stderr, "tarvelo scan: %s: %s\n", scenario.name.c_str(), error.c_str());
      return 1;
    }
  }
  // A case process writes only its points, for the runner to join, and returns 0 before any table
  // or file of the full scan is made; 3 marks a case file that cannot be written.
  if (!caseOutput.empty()) {
    std::ofstream out(caseOutput, std::ios::binary);
    out << sim::FormatScanPoints(scan);
    out.close();
    // Checked after close, so a failure while flushing is caught as well.
    if (!out) {
      std::fprintf(stderr, "tarvelo scan: %s: cannot be written\n", caseOutput.c_str());
      return 3;
    }
    return 0;
  }

  int assessed = 0;
  // Each assessable point adds 1 to the count.
  for (const auto &p : scan.points) assessed += p.assessable;
  std::printf("scenario: %s\n%s", scenario.name.c_str(),
              sim::FormatOperatingPoint(scan.operatingPoint).c_str());
  std::printf("\nadmittance Y = current into the converter / voltage, %s frame\n",
              sequence ? "sequence" : "dq");
  std::fputs(TableText(scan, sequence).c_str(), stdout);
  if (pointsFrom.empty()) {
    std::printf(
        "\n%d of %zu frequencies assessed, %d processes at a time, up to %d tone(s) each, %.1f s "
        "of wall time\n",
        assessed, scan.points.size(), settings.jobs, settings.tonesPerCase, wall);
  } else {
    std::printf("\n%d of %zu frequencies assessed, run as cases (%s)\n", assessed,
                scan.points.size(), pointsFrom.c_str());
  }
  std::fputs(PassivityText(sim::NonPassiveBands(scan)).c_str(), stdout);

  // The three writes stop at the first failure, which leaves its reason in error.
  const bool written =
      sim::WriteScanCsv(folder + "/admittance.csv", scan, &error) &&
      sim::WriteScanTouchstone(folder + "/admittance_dq.s2p", scan, false, &error) &&
      sim::WriteScanTouchstone(folder + "/admittance_sequence.s2p", scan, true, &error);
  if (!written) {
    std::fprintf(stderr, "tarvelo scan: %s\n", error.c_str());
    return 1;
  }
  int code = 0;
  bool loop = false;
  // Stability is judged only when --grid-scr was given; the grid impedance comes from the plant at
  // that SCR and the X/R chosen above.
  if (gridScr > 0.0) {
    const sim::GridImpedance grid = sim::GridImpedanceFor(scenario.plant, gridScr, gridXr);
    sim::StabilityFindings findings;
    if (!sim::AnalyseStability(scan, grid, &findings, &error)) {
      std::printf("\nstability against the grid: not assessable: %s\n", error.c_str());
      // An unassessable stability check sets the exit status to 1, but the plots are still drawn,
      // without the loop plot.
      code = 1;
    } else {
      std::fputs(StabilityText(findings, grid, scan.operatingPoint.gridFrequency).c_str(), stdout);
      if (!sim::WriteLoopCsv(folder + "/loop.csv", findings, &error)) {
        std::fprintf(stderr, "tarvelo scan: %s\n", error.c_str());
        return 1;
      }
      // Tells the plot script that loop.csv exists and is to be drawn.
      loop = true;
    }
  }
  // A plot failure is reported but leaves the exit status unchanged.
  if (plots && !DrawPlots(folder, sequence, loop, &error))
    std::fprintf(stderr, "tarvelo scan: plots skipped: %s\n", error.c_str());
  std::printf("\noutput folder: %s\n", folder.c_str());
  return code;
}

}  // namespace tarvelo

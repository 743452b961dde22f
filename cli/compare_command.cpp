// tarvelo compare: the same signals of several runs overlaid in one figure,
// drawn from the runs' CSV records by the compare script (sim/plot).
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "common/embedded_files.h"
#include "run/plots.h"

extern char **environ;

namespace tarvelo {
namespace {

constexpr const char *kUsage =
    "usage: tarvelo compare RUN RUN... [options]\n"
    "\n"
    "Overlays the same signals of several runs in one figure, one panel per\n"
    "signal and one colour per run. RUN is a run's output folder (the one CSV\n"
    "record in it) or a CSV record of `tarvelo sim`.\n"
    "\n"
    "options:\n"
    "  -o, --output FILE    the figure (default: compare.png)\n"
    "      --signals A,B    record columns to show (see `tarvelo sim --list-signals`;\n"
    "                       default: out_voltage_pu, breaker_active_power,\n"
    "                       breaker_reactive_power,\n"
    "                       the d and q current feedbacks, and grid_frequency if it moves)\n"
    "      --from T         start of the time axis, s\n"
    "      --to T           end of the time axis, s\n"
    "\n"
    "example: tarvelo sim default -o base && tarvelo sim default -o k4 --set "
    "controller.lv_reactive_gain=4\n"
    "         tarvelo compare base k4 --from 8.9 --to 9.4\n";

// The record of a run folder: its one .csv file.
bool FindRecord(const std::string &run, std::string *csv, std::string *error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_regular_file(run, ec)) {
    *csv = run;
    return true;
  }
  if (!fs::is_directory(run, ec)) {
    *error = run + ": no such run folder or CSV record";
    return false;
  }
  std::vector<std::string> found;
  for (const auto &entry : fs::directory_iterator(run, ec)) {
    // Not the fine record nor the tables of `tarvelo pq`.
    const std::string name = entry.path().filename().string();
    const bool fine = name.size() > 9 && name.compare(name.size() - 9, 9, "_fine.csv") == 0;
    if (entry.path().extension() == ".csv" && !fine && name.rfind("pq_", 0) != 0)
      found.push_back(entry.path().string());
  }
  if (found.size() != 1) {
    *error =
        run + (found.empty() ? ": no CSV record in the folder (was it run with --no-csv?)"
                             : ": more than one CSV record in the folder; name the one to compare");
    return false;
  }
  *csv = found[0];
  return true;
}

// A legend label per run: the folder's name (or the file's stem), made
// unique.
std::string RunLabel(const std::string &run, std::map<std::string, int> *seen) {
  namespace fs = std::filesystem;
  fs::path path = fs::absolute(run).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  std::string label = fs::is_directory(path) ? path.filename().string() : path.stem().string();
  if ((*seen)[label]++ > 0) label += " (" + std::to_string((*seen)[label]) + ")";
  return label;
}

}  // namespace

int RunCompareCommand(int argc, char **argv) {
  std::vector<std::string> runs;
  std::string output = "compare.png";
  std::string signals = "-";
  std::string from = "-";
  std::string to = "-";
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string *target) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tarvelo compare: %s needs a value\n", arg.c_str());
        return false;
      }
      *target = argv[++i];
      return true;
    };
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "-o" || arg == "--output") {
      if (!value(&output)) return 2;
    } else if (arg == "--signals") {
      if (!value(&signals)) return 2;
    } else if (arg == "--from" || arg == "--to") {
      std::string text;
      if (!value(&text)) return 2;
      char *end = nullptr;
      std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0') {
        std::fprintf(stderr, "tarvelo compare: %s %s: expected a time in seconds\n", arg.c_str(),
                     text.c_str());
        return 2;
      }
      (arg == "--from" ? from : to) = text;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "tarvelo compare: unknown option '%s'\n%s", arg.c_str(), kUsage);
      return 2;
    } else {
      runs.push_back(arg);
    }
  }
  if (runs.size() < 2) {
    std::fprintf(stderr, "tarvelo compare: give two runs or more\n%s", kUsage);
    return 2;
  }

  std::vector<std::string> args{
      sim::kPlotPython, "-c", sim::CompareScriptText(), output, signals, from, to};
  std::map<std::string, int> seen;
  for (const auto &run : runs) {
    std::string csv, error;
    if (!FindRecord(run, &csv, &error)) {
      std::fprintf(stderr, "tarvelo compare: %s\n", error.c_str());
      return 2;
    }
    args.push_back(RunLabel(run, &seen) + "=" + csv);
  }
  // The script's own argv[0] is "-c"; its arguments follow.
  std::vector<char *> argvList;
  for (auto &a : args) argvList.push_back(a.data());
  argvList.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, sim::kPlotPython, nullptr, nullptr, argvList.data(), environ) != 0) {
    std::fprintf(stderr, "tarvelo compare: cannot start %s\n", sim::kPlotPython);
    return 1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const bool badSignal = WIFEXITED(status) && WEXITSTATUS(status) == 2;
    if (!badSignal) {
      std::fprintf(
          stderr,
          "tarvelo compare: the plot script failed (needs python3-matplotlib and python3-numpy)\n");
    }
    return badSignal ? 2 : 1;
  }
  std::printf("%s\n", std::filesystem::absolute(output).lexically_normal().c_str());
  return 0;
}

}  // namespace tarvelo

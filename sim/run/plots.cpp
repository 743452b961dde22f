#include "run/plots.h"

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <vector>

#include "run/embedded_files.h"

extern char **environ;

namespace tarvelo::sim {

std::vector<PlotWindow> DisturbanceWindows(const RunSummary &summary) {
  std::vector<PlotWindow> windows;
  int number = 0;
  for (const auto &d : summary.disturbances) {
    const std::string name = "event" + std::to_string(++number);
    if (d.end - d.start <= 0.5) {
      windows.push_back({name, d.start - 0.05, d.end + 0.15});
    } else {
      windows.push_back({name + "_start", d.start - 0.05, d.start + 0.2});
      windows.push_back({name + "_end", d.end - 0.05, d.end + 0.2});
    }
  }
  return windows;
}

bool DrawPlots(const std::string &csv_path, const std::string &folder, const std::vector<PlotWindow> &windows,
               std::string *error) {
  const std::string script = folder + "/plot_run.py";
  {
    std::ofstream out(script, std::ios::binary);
    out << PlotScriptText();
    if (!out) {
      *error = script + ": cannot write";
      return false;
    }
  }
  std::vector<std::string> args{kPlotPython, script, csv_path, folder};
  for (const auto &w : windows) {
    args.push_back(w.name + ":" + std::to_string(w.start) + ":" + std::to_string(w.end));
  }
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, kPlotPython, nullptr, nullptr, argv.data(), environ) != 0) {
    *error = std::string("cannot start ") + kPlotPython;
    return false;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "the plot script failed (needs python3-matplotlib and python3-numpy)";
    return false;
  }
  return true;
}

}  // namespace tarvelo::sim

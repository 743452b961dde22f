#include "run/plots.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "common/embedded_files.h"
#include "record/record_columns.h"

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
  // The protection trip, wherever it falls.
  if (summary.firstFaultTime != kNotSeen) {
    windows.push_back({"trip", summary.firstFaultTime - 0.1, summary.firstFaultTime + 0.15});
  }
  return windows;
}

bool StartPlotter(Plotter *plotter, const std::string &folder, std::string *error) {
  const std::string script = folder + "/plot_run.py";
  {
    std::ofstream out(script, std::ios::binary);
    out << PlotScriptText();
    if (!out) {
      *error = script + ": cannot write";
      return false;
    }
  }
  int fds[2];
  if (pipe(fds) != 0) {
    *error = "cannot create a pipe for the plot script";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<std::string> args{kPlotPython, script, "--wait"};
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, kPlotPython, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (spawned != 0) {
    close(fds[1]);
    *error = std::string("cannot start ") + kPlotPython;
    return false;
  }
  // The run's own children (none today) must not hold the pipe open.
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  plotter->pid = pid;
  plotter->pipe = fds[1];
  return true;
}

bool FinishPlots(Plotter *plotter, const std::string &csvPath, const std::string &folder,
                 const std::vector<PlotWindow> &windows, std::string *error) {
  if (plotter->pid < 0) {
    *error = "the plot script did not start";
    return false;
  }
  // Legend labels with units, from the signal catalogue.
  std::ofstream(folder + "/signals.tsv") << RecordLabelFile();
  std::string line = csvPath + "\t" + folder;
  for (const auto &w : windows) {
    line += "\t" + w.name + ":" + std::to_string(w.start) + ":" + std::to_string(w.end);
  }
  line += "\n";
  // A script that died early (no matplotlib) has closed its end: the write
  // must fail, not kill this process with SIGPIPE.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  const bool sent =
      write(plotter->pipe, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  sigaction(SIGPIPE, &previous, nullptr);
  close(plotter->pipe);
  int status = 0;
  const bool waited = waitpid(plotter->pid, &status, 0) == plotter->pid;
  plotter->pid = plotter->pipe = -1;
  if (!sent || !waited || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "the plot script failed (needs python3-matplotlib and python3-numpy)";
    return false;
  }
  return true;
}

void CancelPlotter(Plotter *plotter) {
  if (plotter->pid < 0) return;
  close(plotter->pipe);  // end of input: the script exits without plotting
  int status = 0;
  waitpid(plotter->pid, &status, 0);
  plotter->pid = plotter->pipe = -1;
}

}  // namespace tarvelo::sim

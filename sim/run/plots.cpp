#include "run/plots.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <utility>
#include <vector>

#include "common/embedded_files.h"
#include "record/record_columns.h"
#include "run/csv_recorder.h"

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

namespace {

// All of `size` bytes, across partial writes.
bool WriteAll(int fd, const char *data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Starts the plotting Python with `arguments` after its own name, its
// standard input the read end of a new pipe. Returns the child's pid and
// the pipe's write end in *input, or -1 with nothing left open.
pid_t SpawnPlotPython(std::vector<std::string> arguments, int *input) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  arguments.insert(arguments.begin(), kPlotPython);
  std::vector<char *> argv;
  for (auto &a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, kPlotPython, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (spawned != 0) {
    close(fds[1]);
    return -1;
  }
  *input = fds[1];
  return pid;
}

}  // namespace

bool StartPlotter(Plotter *plotter, const std::string &folder, const Scenario &scenario,
                  std::string *error) {
  plotter->columns = SelectColumns(scenario.record.signals);
  plotter->decimation = std::max(1L, std::lround(scenario.record.interval / kControllerStep));
  plotter->step = 0;
  plotter->rows.clear();
  // Room for the whole run, taken once before it starts.
  const double rowCount = scenario.duration / kControllerStep / plotter->decimation + 2.0;
  plotter->rows.reserve(static_cast<std::size_t>(rowCount) * plotter->columns.size());
  const std::string script = folder + "/plot_run.py";
  {
    std::ofstream out(script, std::ios::binary);
    out << PlotScriptText();
    if (!out) {
      *error = script + ": cannot write";
      return false;
    }
  }
  int input = -1;
  const pid_t pid = SpawnPlotPython({script, "--wait"}, &input);
  if (pid < 0) {
    *error = std::string("cannot start ") + kPlotPython + " with a pipe for the plot script";
    return false;
  }
  // The run's own children (none today) must not hold the pipe open.
  fcntl(input, F_SETFD, FD_CLOEXEC);
  plotter->pid = pid;
  plotter->pipe = input;
  return true;
}

void RecordPlotStep(Plotter *plotter, const StepRecord &record) {
  if (plotter->pid < 0 || plotter->step++ % plotter->decimation != 0) return;
  for (const RecordColumn *column : plotter->columns)
    plotter->rows.push_back(column->value(record));
}

bool FinishPlots(Plotter *plotter, const std::string &folder,
                 const std::vector<PlotWindow> &windows, std::string *error) {
  if (plotter->pid < 0) {
    *error = "the plot script did not start";
    return false;
  }
  // Legend labels with units, from the signal catalogue.
  std::ofstream(folder + "/signals.tsv") << RecordLabelFile();
  // "-" for the record: the header, the row and column counts and the rows
  // (float64, this machine's byte order) follow the arguments.
  std::string line = "-\t" + folder;
  for (const auto &w : windows) {
    line += "\t" + w.name + ":" + std::to_string(w.start) + ":" + std::to_string(w.end);
  }
  line += "\n";
  for (std::size_t k = 0; k < plotter->columns.size(); ++k) {
    line += (k > 0 ? "," : "") + plotter->columns[k]->name + " [" + plotter->columns[k]->unit + "]";
  }
  const std::size_t columnCount = plotter->columns.size();
  line += "\n" + std::to_string(columnCount == 0 ? 0 : plotter->rows.size() / columnCount) + " " +
          std::to_string(columnCount) + "\n";
  // A script that died early (no matplotlib) has closed its end: the write
  // must fail, not kill this process with SIGPIPE.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  const bool sent = WriteAll(plotter->pipe, line.data(), line.size()) &&
                    WriteAll(plotter->pipe, reinterpret_cast<const char *>(plotter->rows.data()),
                             plotter->rows.size() * sizeof(double));
  plotter->rows = std::vector<double>();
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
  plotter->rows = std::vector<double>();
  int status = 0;
  waitpid(plotter->pid, &status, 0);
  plotter->pid = plotter->pipe = -1;
}

int RunPlotScript(const std::string &script, const std::vector<std::string> &arguments,
                  const std::string &input) {
  // The script's own argv[0] is "-c"; its arguments follow.
  std::vector<std::string> args{"-c", script};
  args.insert(args.end(), arguments.begin(), arguments.end());
  int pipeInput = -1;
  const pid_t pid = SpawnPlotPython(std::move(args), &pipeInput);
  if (pid < 0) return -1;
  // A script that stops before reading (no matplotlib) has closed its end.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  WriteAll(pipeInput, input.data(), input.size());
  sigaction(SIGPIPE, &previous, nullptr);
  close(pipeInput);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string SignalPlotTable() {
  std::string out;
  for (const RecordColumn &c : RecordCatalogue()) {
    out += c.name + "\t" + c.unit + "\t" + c.label + "\t";
    const double base = PerUnitBase(c);
    if (base > 0.0) AppendNumber(&out, base);
    out += "\n";
  }
  return out;
}

}  // namespace tarvelo::sim

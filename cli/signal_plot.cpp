/*
 * Gathers the options shared by the plot and compare commands into a SignalPlotRequest, one
 * argument at a time, through TakeSignalPlotArgument. DrawSignalPlot then runs once: it checks the
 * figure's extension and resolves each run to its record under a unique label. It hands the
 * labelled record paths to the embedded signal plot script and turns the script's exit status into
 * the command's.
 */
#include "signal_plot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "common/embedded_files.h"
#include "run/plots.h"
#include "run/run_record.h"

namespace tarvelo {
namespace {

// A legend label per run: the folder's name (or the file's stem), made
// unique.
std::string RunLabel(const std::string &run, std::map<std::string, int> *seen) {
  namespace fs = std::filesystem;
  // A trailing slash leaves an empty filename: "runs/a/" stays ".../runs/a/", so its parent
  // ".../runs/a" is taken and labelled "a".
  fs::path path = fs::absolute(run).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  std::string label = fs::is_directory(path) ? path.filename().string() : path.stem().string();
  // The count is kept per label: the first "a" stays "a", the second becomes "a (2)" and the third
  // "a (3)".
  if ((*seen)[label]++ > 0) label += " (" + std::to_string((*seen)[label]) + ")";
  return label;
}

}  // namespace

int TakeSignalPlotArgument(int argc, char **argv, int *i, SignalPlotRequest *request) {
  const std::string arg = argv[*i];
  const char *command = request->command.c_str();
  std::string *target = arg == "-o" || arg == "--output" ? &request->output
                        : arg == "--signals"             ? &request->signals
                        : arg == "--from"                ? &request->from
                        : arg == "--to"                  ? &request->to
                                                         : nullptr;
  if (target == nullptr) {
    // An unknown option returns 0 for the calling command to handle; any other word is a run.
    if (!arg.empty() && arg[0] == '-') return 0;
    request->runs.push_back(arg);
    return 1;
  }
  if (*i + 1 >= argc) {
    std::fprintf(stderr, "tarvelo %s: %s needs a value\n", command, arg.c_str());
    return -1;
  }
  const std::string text = argv[++*i];
  if (target == &request->from || target == &request->to) {
    // --from and --to must parse whole as a number, but they are stored as the text given, like
    // their "-" defaults.
    char *end = nullptr;
    std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0') {
      std::fprintf(stderr, "tarvelo %s: %s %s: expected a time in seconds\n", command, arg.c_str(),
                   text.c_str());
      return -1;
    }
  }
  *target = text;
  return 1;
}

int DrawSignalPlot(const SignalPlotRequest &request) {
  const char *command = request.command.c_str();
  const std::string extension = std::filesystem::path(request.output).extension().string();
  if (extension != ".png" && extension != ".svg" && extension != ".pdf") {
    std::fprintf(stderr, "tarvelo %s: %s: the figure must end in .png, .svg or .pdf\n", command,
                 request.output.c_str());
    return 2;
  }
  // The script gets the command, the figure, the signals, the two time bounds and the unit mode,
  // then one LABEL=PATH per run in the order given.
  std::vector<std::string> args{request.command, request.output, request.signals,
                                request.from,    request.to,     request.perUnit ? "pu" : "si"};
  std::map<std::string, int> seen;
  for (const auto &run : request.runs) {
    sim::RunRecord record;
    std::string error;
    if (!sim::FindRunRecord(run, &record, &error)) {
      std::fprintf(stderr, "tarvelo %s: %s\n", command, error.c_str());
      return 2;
    }
    args.push_back(RunLabel(run, &seen) + "=" + record.path);
  }
  const int status = sim::RunPlotScript(sim::SignalPlotScriptText(), args, sim::SignalPlotTable());
  // 2: an input fault, 1: a drawing fault, each told by the script in one
  // line; 3: no numpy or matplotlib.
  if (status == 2 || status == 1) return status;
  // Any other nonzero status, 3 included, is taken to mean that Python or its plotting libraries
  // could not run.
  if (status != 0) {
    std::fprintf(stderr,
                 "tarvelo %s: cannot run %s with matplotlib; nothing was drawn (install "
                 "python3-matplotlib and python3-numpy)\n",
                 command, sim::kPlotPython);
    return 1;
  }
  std::printf("%s\n", std::filesystem::absolute(request.output).lexically_normal().c_str());
  return 0;
}

}  // namespace tarvelo

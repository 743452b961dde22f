// tarvelo compare: the same signals of several runs overlaid in one figure,
// drawn from the runs' records by the signal plot script (sim/plot).
#include <cstdio>
#include <string>

#include "commands.h"
#include "signal_plot.h"

namespace tarvelo {
namespace {

// The same text is printed for --help and after every usage error.
constexpr const char *kUsage =
    "usage: tarvelo compare RUN RUN... [options]\n"
    "\n"
    "Overlays the same signals of several runs in one figure, one panel per\n"
    "signal and one colour per run. RUN is a run's output folder (its one record)\n"
    "or a record of `tarvelo sim` (.csv, .csv.gz or COMTRADE .cfg).\n"
    "\n"
    "options:\n"
    "  -o, --output FILE    the figure (default: compare.png)\n"
    "      --signals A,B    record columns or patterns to show (see `tarvelo sim\n"
    "                       --list-signals`; default: the meter at the connection:\n"
    "                       poc_voltage_pos, poc_voltage_neg, poc_active_power,\n"
    "                       poc_reactive_power, poc_reactive_current, and poc_frequency\n"
    "                       if it moves)\n"
    "      --from T         start of the time axis, s\n"
    "      --to T           end of the time axis, s\n"
    "\n"
    "example: tarvelo sim default -o base && tarvelo sim default -o k4 --set "
    "controller.lv_reactive_gain=4\n"
    "         tarvelo compare base k4 --from 8.9 --to 9.4\n";

}  // namespace

int RunCompareCommand(int argc, char **argv) {
  SignalPlotRequest request;
  request.command = "compare";
  request.output = "compare.png";
  // Help is checked before an argument is handed on, so -h ends parsing wherever it is reached.
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // A negative result ends with status 2 and no further message here. Zero means the argument
    // was not recognised. TakeSignalPlotArgument may advance i past any value it consumes.
    const int taken = TakeSignalPlotArgument(argc, argv, &i, &request);
    if (taken < 0) return 2;
    if (taken == 0) {
      std::fprintf(stderr, "tarvelo compare: unknown option '%s'\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  // Runs are collected by TakeSignalPlotArgument; a single run belongs to tarvelo plot.
  if (request.runs.size() < 2) {
    std::fprintf(stderr, "tarvelo compare: give two runs or more (one run: tarvelo plot)\n%s",
                 kUsage);
    return 2;
  }
  // The exit status is whatever DrawSignalPlot returns.
  return DrawSignalPlot(request);
}

}  // namespace tarvelo

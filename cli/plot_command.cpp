// tarvelo plot: chosen signals of one run or several in one figure, by name
// or pattern, over a span of time, in SI units or per unit.
#include <cstdio>
#include <filesystem>
#include <string>

#include "commands.h"
#include "signal_plot.h"

namespace tarvelo {
namespace {

constexpr const char *kUsage =
    "usage: tarvelo plot RUN [RUN...] [options]\n"
    "\n"
    "Draws chosen signals of one run or several: one panel per signal, one colour\n"
    "per run, the unit on every axis. RUN is a run's output folder (its one record)\n"
    "or a record of `tarvelo sim` (.csv, .csv.gz or COMTRADE .cfg).\n"
    "\n"
    "options:\n"
    "      --signals A,B    record columns or patterns, such as poc_voltage_pos,poc_*\n"
    "                       (see `tarvelo sim --list-signals`; default: the meter at the\n"
    "                       connection: poc_voltage_pos, poc_voltage_neg, poc_active_power,\n"
    "                       poc_reactive_power, poc_reactive_current, and poc_frequency\n"
    "                       if it moves)\n"
    "      --from T         start of the time axis, s\n"
    "      --to T           end of the time axis, s\n"
    "      --pu             per unit of the plant's ratings (690 V, 1725 kVA, 50 Hz;\n"
    "                       phase peak for waveforms, 2500 A for dq amperes)\n"
    "      --format F       png, svg or pdf (default: png, or as -o ends)\n"
    "  -o, --output FILE    the figure (default: plot.png)\n"
    "\n"
    "example: tarvelo sim default -o base\n"
    "         tarvelo plot base --signals poc_voltage_pos,poc_reactive_current --from 8.9 "
    "--to 9.4\n";

}  // namespace

int RunPlotCommand(int argc, char **argv) {
  SignalPlotRequest request;
  request.command = "plot";
  std::string format;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--pu") {
      request.perUnit = true;
    } else if (arg == "--format") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tarvelo plot: --format needs a value\n");
        return 2;
      }
      format = argv[++i];
      if (format != "png" && format != "svg" && format != "pdf") {
        std::fprintf(stderr, "tarvelo plot: --format %s: expected png, svg or pdf\n",
                     format.c_str());
        return 2;
      }
    } else {
      const int taken = TakeSignalPlotArgument(argc, argv, &i, &request);
      if (taken < 0) return 2;
      if (taken == 0) {
        std::fprintf(stderr, "tarvelo plot: unknown option '%s'\n%s", arg.c_str(), kUsage);
        return 2;
      }
    }
  }
  if (request.runs.empty()) {
    std::fprintf(stderr, "tarvelo plot: which run?\n%s", kUsage);
    return 2;
  }
  if (request.output.empty()) request.output = "plot." + (format.empty() ? "png" : format);
  const std::string ending = std::filesystem::path(request.output).extension().string();
  if (!format.empty() && ending != "." + format) {
    std::fprintf(stderr, "tarvelo plot: -o %s does not end in .%s, as --format %s asks\n",
                 request.output.c_str(), format.c_str(), format.c_str());
    return 2;
  }
  return DrawSignalPlot(request);
}

}  // namespace tarvelo

// tarvelo: the command-line front end around the controller library.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

struct Command {
  const char *name;
  int (*run)(int, char **);
  const char *summary;
};

constexpr Command kCommands[] = {
#ifdef TARVELO_HAVE_SIMULATOR
    {"sim", tarvelo::RunSimCommand,
     "run a closed-loop scenario: controller + converter, filter and grid model"},
    {"check", tarvelo::RunCheckCommand,
     "run the grid-code scenario set and print a pass/fail table"},
    {"plot", tarvelo::RunPlotCommand,
     "chosen signals of one run or several, by name or pattern, in one figure"},
    {"compare", tarvelo::RunCompareCommand,
     "overlay the same signals of several runs in one figure"},
    {"pq", tarvelo::RunPqCommand,
     "harmonics of a run at the connection against IEEE 519 and 1547 limits"},
    {"sweep", tarvelo::RunSweepCommand,
     "run a study: a grid or sample of cases on all cores or a Dask cluster"},
    {"scan", tarvelo::RunScanCommand,
     "admittance at the connection over frequency, and stability against a grid"},
    {"validate", tarvelo::RunValidateCommand,
     "play a recording into the model and compare P, Q and currents by window"},
#endif
    {"info", tarvelo::RunInfoCommand,
     "print a model library's metadata as a simulation tool reads it (--cigre)"},
    {"replay", tarvelo::RunReplayCommand,
     "feed a recorded input sequence to the library and write its outputs as CSV"},
};

void PrintUsage(std::FILE *stream) {
  std::fprintf(
      stream,
      "usage: tarvelo <command> [options]   (tarvelo <command> --help; tarvelo --version)\n\n"
      "commands:\n");
  for (const auto &command : kCommands) {
    std::fprintf(stream, "  %-8s %s\n", command.name, command.summary);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintUsage(stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0) {
    std::printf("tarvelo %s\n", TARVELO_VERSION);
    return 0;
  }
  for (const auto &command : kCommands) {
    if (std::strcmp(argv[1], command.name) == 0) {
      return command.run(argc - 2, argv + 2);
    }
  }
  std::fprintf(stderr, "tarvelo: unknown command '%s'\n", argv[1]);
  PrintUsage(stderr);
  return 2;
}

// What `tarvelo plot` and `tarvelo compare` share: their options, finding
// each run's record, and the signal plot script that draws the figure.
#ifndef TARVELO_CLI_SIGNAL_PLOT_H
#define TARVELO_CLI_SIGNAL_PLOT_H

#include <string>
#include <vector>

namespace tarvelo {

struct SignalPlotRequest {
  std::string command;  // "plot" or "compare", for messages
  std::vector<std::string> runs;
  std::string output;         // .png, .svg or .pdf
  std::string signals = "-";  // names and patterns, comma-separated; "-": the meter's
  std::string from = "-";     // s, "-": the start of the records
  std::string to = "-";       // s, "-": their end
  bool perUnit = false;
};

// One command-line argument at argv[*i] (an option may take the next one):
// 1 if taken, 0 if it is not one of the shared options, -1 if it is wrong
// (the message printed).
int TakeSignalPlotArgument(int argc, char **argv, int *i, SignalPlotRequest *request);

// Draws the figure: the exit status of the command (0 drawn, 1 the plot
// could not run, 2 an input fault); messages on standard error.
int DrawSignalPlot(const SignalPlotRequest &request);

}  // namespace tarvelo

#endif

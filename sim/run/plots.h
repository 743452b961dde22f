// PNG plots of a run, drawn by the plot script (sim/plot) with the system's
// Python and matplotlib from the run's recorded rows, handed over in binary
// (no record file is parsed for them).
#ifndef TARVELO_SIM_RUN_PLOTS_H
#define TARVELO_SIM_RUN_PLOTS_H

#include <string>
#include <vector>

#include "record/record_columns.h"
#include "run/run_summary.h"
#include "scenario/scenario.h"

namespace tarvelo::sim {

// Debian's matplotlib loads in this interpreter only.
inline constexpr const char *kPlotPython = "/usr/bin/python3";

struct PlotWindow {
  std::string name;
  double start;  // s
  double end;    // s
};

// Zoom windows around each disturbance of a run: one for a short
// disturbance, one at each edge of a long one; and one around the first
// protection trip.
std::vector<PlotWindow> DisturbanceWindows(const RunSummary &summary);

// The plot script, started before the run so that Python and matplotlib
// load while the run goes on; it waits for its arguments on a pipe.
struct Plotter {
  int pid = -1;
  int pipe = -1;  // write end: arguments, then the rows
  // The scenario's record columns of every `decimation`-th step, row after
  // row, kept for the script.
  std::vector<const RecordColumn *> columns;
  long decimation = 1;
  long step = 0;
  std::vector<double> rows;
};

// Writes the plot script into `folder` and starts it; the rows it will draw
// are the columns and interval of the scenario's record.
bool StartPlotter(Plotter *plotter, const std::string &folder, const Scenario &scenario,
                  std::string *error);

// Keeps the step's row when the record would (a session's observer).
void RecordPlotStep(Plotter *plotter, const StepRecord &record);

// Hands the rows to the plotter and waits for the PNGs (overview.png,
// zoom_connection.png, zoom_<window>.png) in `folder`.
bool FinishPlots(Plotter *plotter, const std::string &folder,
                 const std::vector<PlotWindow> &windows, std::string *error);

// Stops a plotter that will get no record.
void CancelPlotter(Plotter *plotter);

// Runs a plot script's text with `arguments` (its sys.argv[1:]) and `input`
// on its standard input; the script's exit status, or -1 if it could not
// start or did not exit.
int RunPlotScript(const std::string &script, const std::vector<std::string> &arguments,
                  const std::string &input);

// The signal table as the signal plot script reads it on its standard
// input: name, unit, legend label and per-unit base, tab-separated.
std::string SignalPlotTable();

}  // namespace tarvelo::sim

#endif

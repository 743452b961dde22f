// PNG plots of a run's CSV record, drawn by the plot script (sim/plot) with
// the system's Python and matplotlib.
#ifndef TARVELO_SIM_RUN_PLOTS_H
#define TARVELO_SIM_RUN_PLOTS_H

#include <string>
#include <vector>

#include "run/run_summary.h"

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
  int pipe = -1;  // write end: one line of tab-separated arguments
};

// Writes the plot script into `folder` and starts it.
bool StartPlotter(Plotter *plotter, const std::string &folder, std::string *error);

// Hands the record to the plotter and waits for the PNGs (overview.png,
// zoom_connection.png, zoom_<window>.png) in `folder`.
bool FinishPlots(Plotter *plotter, const std::string &csvPath, const std::string &folder,
                 const std::vector<PlotWindow> &windows, std::string *error);

// Stops a plotter that will get no record.
void CancelPlotter(Plotter *plotter);

}  // namespace tarvelo::sim

#endif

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
// disturbance, one at each edge of a long one.
std::vector<PlotWindow> DisturbanceWindows(const RunSummary &summary);

// Writes the plot script into `folder` and runs it on `csv_path`; the PNGs
// (overview.png, zoom_connection.png, zoom_<window>.png) land in `folder`.
bool DrawPlots(const std::string &csv_path, const std::string &folder, const std::vector<PlotWindow> &windows,
               std::string *error);

}  // namespace tarvelo::sim

#endif

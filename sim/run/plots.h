// PNG plots of a run's CSV record, drawn by the plot script (sim/plot) with
// the system's Python and matplotlib.
#ifndef TARVELO_SIM_RUN_PLOTS_H
#define TARVELO_SIM_RUN_PLOTS_H

#include <string>

namespace tarvelo::sim {

// Debian's matplotlib loads in this interpreter only.
inline constexpr const char *kPlotPython = "/usr/bin/python3";

// Writes the plot script into `folder` and runs it on `csv_path`; the PNGs
bool DrawPlots(const std::string &csv_path, const std::string &folder, std::string *error);

}  // namespace tarvelo::sim

#endif

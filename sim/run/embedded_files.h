// Files compiled into the program: the built-in scenarios (sim/scenarios),
// the grid codes (gridcodes/), the plot scripts (sim/plot) and the report
// generator (report/).
#ifndef TARVELO_SIM_RUN_EMBEDDED_FILES_H
#define TARVELO_SIM_RUN_EMBEDDED_FILES_H

#include <vector>

namespace tarvelo::sim {

struct EmbeddedFile {
  const char *name;  // file name without folder and extension
  const char *text;
};

const std::vector<EmbeddedFile> &BuiltinScenarioFiles();
const std::vector<EmbeddedFile> &BuiltinGridCodeFiles();
const char *ReportScriptText();
const char *PlotScriptText();
// `tarvelo plot` and `tarvelo compare`: chosen signals of runs in one figure.
const char *SignalPlotScriptText();
const char *SpectrumScriptText();
const char *ScanPlotScriptText();
// Harmonic distortion limits (gridcodes/harmonics), by file name.
const std::vector<EmbeddedFile> &HarmonicLimitFiles();

}  // namespace tarvelo::sim

#endif

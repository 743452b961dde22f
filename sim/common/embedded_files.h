// Files compiled into the program, in one list: the built-in scenarios
// (sim/scenarios), the grid codes and harmonic limits (gridcodes/), the plot
// scripts (sim/plot), the report generator (report/) and the validation's
// tolerances (validation/). The accessors below read that list.
#ifndef TARVELO_SIM_COMMON_EMBEDDED_FILES_H
#define TARVELO_SIM_COMMON_EMBEDDED_FILES_H

#include <vector>

namespace tarvelo::sim {

enum class EmbeddedKind {
  SCENARIO,         // sim/scenarios/*.toml
  GRID_CODE,        // gridcodes/*.toml
  HARMONIC_LIMITS,  // gridcodes/harmonics/*.toml
  TOLERANCES,       // validation/tolerances.toml
  SCRIPT,           // the Python scripts the program writes out and runs
};

struct EmbeddedFile {
  EmbeddedKind kind;
  const char *name;  // file name without folder and extension
  const char *text;
};

// Every embedded file, by kind, each kind in the order of its file names.
const std::vector<EmbeddedFile> &EmbeddedFiles();

// The files of one kind, in the order of their names.
std::vector<EmbeddedFile> EmbeddedFilesOf(EmbeddedKind kind);
// The text of one file; an empty text when none has that kind and name.
const char *EmbeddedText(EmbeddedKind kind, const char *name);

const std::vector<EmbeddedFile> &BuiltinScenarioFiles();
const std::vector<EmbeddedFile> &BuiltinGridCodeFiles();
const std::vector<EmbeddedFile> &HarmonicLimitFiles();
const char *ReportScriptText();
// The scripts that read runs, each with the record reader (run_records)
// joined in front of it.
const char *PlotScriptText();
// `tarvelo plot` and `tarvelo compare`: chosen signals of runs in one figure.
const char *SignalPlotScriptText();
const char *SpectrumScriptText();
const char *ScanPlotScriptText();

}  // namespace tarvelo::sim

#endif

/*
 * Serves the files compiled into the program by filtering the one list that EmbeddedFiles returns,
 * by kind and by name. The per-kind lists and the joined plot scripts are built on first call and
 * kept in function-local statics. The references and pointers they hand out therefore stay valid
 * after return. A lookup that finds nothing yields an empty text rather than null.
 */
#include "common/embedded_files.h"

#include <cstring>
#include <string>

namespace tarvelo::sim {

// Keeps the order of the full list, so each kind's files come out in the order that list holds
// them.
std::vector<EmbeddedFile> EmbeddedFilesOf(EmbeddedKind kind) {
  std::vector<EmbeddedFile> files;
  for (const EmbeddedFile &file : EmbeddedFiles()) {
    if (file.kind == kind) files.push_back(file);
  }
  return files;
}

const char *EmbeddedText(EmbeddedKind kind, const char *name) {
  for (const EmbeddedFile &file : EmbeddedFiles()) {
    if (file.kind == kind && std::strcmp(file.name, name) == 0) return file.text;
  }
  return "";
}

const std::vector<EmbeddedFile> &BuiltinScenarioFiles() {
  static const std::vector<EmbeddedFile> kFiles = EmbeddedFilesOf(EmbeddedKind::SCENARIO);
  return kFiles;
}

const std::vector<EmbeddedFile> &BuiltinGridCodeFiles() {
  static const std::vector<EmbeddedFile> kFiles = EmbeddedFilesOf(EmbeddedKind::GRID_CODE);
  return kFiles;
}

const std::vector<EmbeddedFile> &HarmonicLimitFiles() {
  static const std::vector<EmbeddedFile> kFiles = EmbeddedFilesOf(EmbeddedKind::HARMONIC_LIMITS);
  return kFiles;
}

const char *ReportScriptText() { return EmbeddedText(EmbeddedKind::SCRIPT, "tarvelo_report"); }
namespace {

// Puts the shared record reader in front of the named script, with a newline between the two
// texts, so the script can use it.
std::string WithRecordReader(const char *name) {
  return std::string(EmbeddedText(EmbeddedKind::SCRIPT, "run_records")) + "\n" +
         EmbeddedText(EmbeddedKind::SCRIPT, name);
}

}  // namespace

const char *PlotScriptText() {
  // Joined once. Returning c_str() of a static string keeps the pointer valid after return, which
  // a temporary string would not.
  static const std::string kText = WithRecordReader("plot_run");
  return kText.c_str();
}

const char *SignalPlotScriptText() {
  static const std::string kText = WithRecordReader("plot_signals");
  return kText.c_str();
}
const char *SpectrumScriptText() { return EmbeddedText(EmbeddedKind::SCRIPT, "spectrum_plot"); }
const char *ScanPlotScriptText() { return EmbeddedText(EmbeddedKind::SCRIPT, "scan_plot"); }

}  // namespace tarvelo::sim

// Markdown tables of the plant parameters and the recorded signals, made
// from their catalogues: `tarvelo sim --list-parameters` and
// `--list-signals` print them, and docs/simulator.md carries them verbatim.
#ifndef TARVELO_SIM_RUN_REFERENCE_TABLES_H
#define TARVELO_SIM_RUN_REFERENCE_TABLES_H

#include <string>

namespace tarvelo::sim {

std::string PlantParameterTable();
std::string RecordSignalTable();

// The controller's tables, from the public headers (include/tarvelo):
// docs/controller.md carries them verbatim.
std::string ControllerParameterTable();
std::string ProtectionStageTable();
std::string FaultBitTable();

}  // namespace tarvelo::sim

#endif

// Reads a recording kept as CSV: a header `time [s],<name> [<unit>],...`
// (the form of the simulator's own CSV record) and one row per sample. Every
// column states its unit; times increase strictly with no gap longer than
// 1.5 usual steps. A file that breaks a rule is refused with file:line.
#ifndef TARVELO_SIM_VALIDATION_CSV_RECORDING_READER_H
#define TARVELO_SIM_VALIDATION_CSV_RECORDING_READER_H

#include <string>

#include "validation/recording.h"

namespace tarvelo::sim {

bool ReadCsvRecording(const std::string &path, Recording *recording, std::string *error);

// A .cfg or .cff (any case) is read as COMTRADE, anything else as CSV.
bool ReadRecording(const std::string &path, Recording *recording, std::string *error);

}  // namespace tarvelo::sim

#endif

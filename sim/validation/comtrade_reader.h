// Reads a COMTRADE record (IEEE C37.111, revisions 1999 and 2013): the .cfg
// and its .dat beside it, or the 2013 single file (.cff) that holds both;
// ASCII, BINARY, BINARY32 or FLOAT32. Analogue values
// become primary SI values: a x + b, times primary / secondary where the
// channel is stated on the secondary side, a unit prefix (kV, kA) taken
// out. Times come from the sample rates where the .cfg gives them, else
// from the time stamps times timemult. A record that cannot be read whole
// is refused: the message names the file and line (or sample) and what is
// wrong, and nothing half read is returned.
#ifndef TARVELO_SIM_VALIDATION_COMTRADE_READER_H
#define TARVELO_SIM_VALIDATION_COMTRADE_READER_H

#include <string>

#include "validation/recording.h"

namespace tarvelo::sim {

// `cfgPath` names the .cfg; the .dat has the same stem.
bool ReadComtrade(const std::string &cfgPath, Recording *recording, std::string *error);

// A single-file record: sections opened by "--- file type: CFG ---", then
// optionally INF and HDR (skipped), then "DAT ASCII" or "DAT BINARY: <bytes>"
// to the end. A missing or misplaced section, a data section that disagrees
// with the configuration or a wrong byte count is refused with its line.
bool ReadComtradeSingleFile(const std::string &path, Recording *recording, std::string *error);

}  // namespace tarvelo::sim

#endif

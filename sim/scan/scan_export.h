// The files of an admittance scan: a CSV table in SI units, Touchstone
// 2-port tables of the dq and the sequence frame (admittance, real and
// imaginary parts, reference 1 ohm so the values are in siemens), with the
// operating point in their comment lines, and the loop's eigenloci.
#ifndef TARVELO_SIM_SCAN_SCAN_EXPORT_H
#define TARVELO_SIM_SCAN_SCAN_EXPORT_H

#include <string>

#include "scan/grid_stability.h"
#include "scan/scan_run.h"

namespace tarvelo::sim {

// The operating point as lines of text ("point of connection  690.0 V ...").
std::string FormatOperatingPoint(const OperatingPoint &op);

bool WriteScanCsv(const std::string &path, const ScanResult &scan, std::string *error);
// sequence: the sequence frame at f + f1, else the dq frame at f.
bool WriteScanTouchstone(const std::string &path, const ScanResult &scan, bool sequence,
                         std::string *error);
bool WriteLoopCsv(const std::string &path, const StabilityFindings &findings, std::string *error);

}  // namespace tarvelo::sim

#endif

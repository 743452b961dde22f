// The text file a scan's cases hand back when they run apart (one process
// or machine per frequency): the operating point and each point's dq-frame
// admittance at full precision, so that the points of many cases joined
// give the table one run would give.
#ifndef TARVELO_SIM_SCAN_SCAN_POINTS_FILE_H
#define TARVELO_SIM_SCAN_SCAN_POINTS_FILE_H

#include <string>

#include "scan/scan_run.h"

namespace tarvelo::sim {

// "operating-point" and one "point" line each, tab-separated, every number
// as %.17g (it reads back bit for bit).
std::string FormatScanPoints(const ScanResult &scan);

// Reads a file of such lines: one or more operating-point lines, which must
// all be equal (the cases ran from the same state), and the points in the
// order they stand. False with the file, line and fault otherwise.
bool ReadScanPoints(const std::string &path, ScanResult *scan, std::string *error);

}  // namespace tarvelo::sim

#endif

// The few pieces of JSON the results file is written with: strings escaped
// as RFC 8259 asks, numbers that read back to the same double, null for a
// value that is not a finite number.
#ifndef TARVELO_SIM_REPORT_JSON_TEXT_H
#define TARVELO_SIM_REPORT_JSON_TEXT_H

#include <string>
#include <vector>

namespace tarvelo::sim {

std::string JsonString(const std::string &text);
// Shortest of %.6g .. %.17g that reads back exactly; "null" for NaN or
// infinity (JSON has neither).
std::string JsonNumber(double value);
// Like JsonNumber, to `digits` significant digits: for chart samples.
std::string JsonNumberRounded(double value, int digits);
std::string JsonNumbers(const std::vector<double> &values, int digits = 17);

}  // namespace tarvelo::sim

#endif

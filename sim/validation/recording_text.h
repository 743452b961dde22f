// Small text helpers shared by the recording readers: fields, numbers,
// units with an SI prefix.
#ifndef TARVELO_SIM_VALIDATION_RECORDING_TEXT_H
#define TARVELO_SIM_VALIDATION_RECORDING_TEXT_H

#include <string>
#include <vector>

namespace tarvelo::sim {

std::string TrimText(const std::string &text);
// Comma-separated fields, each trimmed.
std::vector<std::string> SplitFields(const std::string &line);
// The whole text is one finite number.
bool ParseNumber(const std::string &text, double *value);
// "kV" -> "V" and 1000; "A" -> "A" and 1. Units the tool does not know keep
// their text and factor 1.
void SplitUnitPrefix(const std::string &unit, std::string *base, double *factor);

}  // namespace tarvelo::sim

#endif

// Text from outside (a --set description, a file name) on its way into
// JSON, which holds UTF-8 only.
#ifndef TARVELO_SIM_REPORT_UTF8_TEXT_H
#define TARVELO_SIM_REPORT_UTF8_TEXT_H

#include <string>

namespace tarvelo::sim {

// The text with every byte that does not belong to a well-formed UTF-8
// sequence (a stray continuation byte, a truncated or overlong sequence, a
// surrogate, beyond U+10FFFF) replaced by U+FFFD; valid text is unchanged.
std::string ReplaceInvalidUtf8(const std::string &text);

}  // namespace tarvelo::sim

#endif

#include "report/json_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "report/utf8_text.h"

namespace tarvelo::sim {

std::string JsonString(const std::string &text) {
  std::string out = "\"";
  // JSON is UTF-8: bytes from outside that are not become U+FFFD.
  for (unsigned char ch : ReplaceInvalidUtf8(text)) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (ch < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", ch);
          out += escaped;
        } else {
          out += static_cast<char>(ch);  // UTF-8 passes through
        }
    }
  }
  return out + "\"";
}

std::string JsonNumberRounded(double value, int digits) {
  if (!std::isfinite(value)) return "null";
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char text[40];
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

std::string JsonNumbers(const std::vector<double> &values, int digits) {
  std::string out = "[";
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k > 0) out += ",";
    out += digits >= 17 ? JsonNumber(values[k]) : JsonNumberRounded(values[k], digits);
  }
  return out + "]";
}

}  // namespace tarvelo::sim

// Interim formatter until the exact integer implementation lands.
#include <cstdio>
#include <cstring>

#include "host/trace_number_format.h"

namespace tarvelo {

// Pads the exponent that snprintf prints to three digits.
char *FormatScientific8(double value, char *out) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%.8e", value);
  char *e = std::strchr(buf, 'e');
  // Non-finite values have no exponent and are copied exactly as printed.
  if (e == nullptr) {
    std::memcpy(out, buf, n);
    return out + n;
  }
  // For "2.50000000e+00" this is 12, the text through the exponent's sign; the two exponent digits
  // then get one leading zero: "e+000".
  size_t head = static_cast<size_t>(e - buf) + 2;
  std::memcpy(out, buf, head);
  const char *digits = e + 2;
  size_t nd = std::strlen(digits);
  char *p = out + head;
  for (size_t k = nd; k < 3; ++k) *p++ = '0';
  std::memcpy(p, digits, nd);
  return p + nd;
}

char *FormatFixed(double value, int decimals, char *out) {
  char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::memcpy(out, buf, n);
  return out + n;
}

}  // namespace tarvelo

// Reading the reference runs: xz-compressed little-endian float64 records.
#ifndef TARVELO_TESTS_SUPPORT_REFERENCE_RUN_H
#define TARVELO_TESTS_SUPPORT_REFERENCE_RUN_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tarvelo::testing {

// Decompresses an .xz file with the xz tool; empty on failure.
inline std::string ReadXz(const std::string &path) {
  std::string command = "xz -dc '" + path + "'";
  std::FILE *pipe = popen(command.c_str(), "r");
  std::string data;
  if (pipe == nullptr) return data;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) data.append(buffer, n);
  pclose(pipe);
  return data;
}

inline std::vector<double> AsDoubles(const std::string &bytes) {
  std::vector<double> values(bytes.size() / sizeof(double));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
  return values;
}

inline std::string ReadFile(const std::string &path) {
  std::string data;
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return data;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, n);
  std::fclose(file);
  return data;
}

inline uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Equal bit for bit; any two NaNs count as equal.
inline bool SameValue(double a, double b) { return Bits(a) == Bits(b) || (a != a && b != b); }

}  // namespace tarvelo::testing

#endif

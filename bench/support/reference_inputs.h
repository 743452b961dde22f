// Input records of the startup reference run, the realistic load every
// controller benchmark replays: a 690 V grid, start-up, connection at 3.1 s
// and power flowing from 3.8 s on.
#ifndef TARVELO_BENCH_SUPPORT_REFERENCE_INPUTS_H
#define TARVELO_BENCH_SUPPORT_REFERENCE_INPUTS_H

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tarvelo::bench {

inline constexpr std::size_t kRecordLength = 23;  // time, then the 22 inputs
inline constexpr std::size_t kStartupRecords = 90000;
// From 3.8 s to the end at 4.5 s the controller runs in state 8 with both
// power commands applied. The window is 35 grid periods long, so replaying
// it in a loop continues the waveforms without a jump.
inline constexpr std::size_t kSteadyFirst = 76000;
inline constexpr std::size_t kSteadyCount = kStartupRecords - kSteadyFirst;

struct ReferenceInputs {
  std::vector<double> records;  // kRecordLength doubles per step
  std::string error;            // empty when the records were read

  std::size_t Size() const { return records.size() / kRecordLength; }
  const double *Time(std::size_t step) const { return &records[step * kRecordLength]; }
  const double *Inputs(std::size_t step) const { return Time(step) + 1; }
  // The k-th record of the steady-state window, wrapping around.
  const double *SteadyInputs(std::size_t k) const {
    return Inputs(kSteadyFirst + k % kSteadyCount);
  }
};

// Reads golden_startup.bin.xz once per process (it is 16 MB decompressed).
inline const ReferenceInputs &StartupInputs() {
  static const ReferenceInputs kLoaded = [] {
    ReferenceInputs result;
    const std::string command =
        std::string("xz -dc '") + TARVELO_GOLDEN_DIR + "/golden_startup.bin.xz'";
    std::FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      result.error = "cannot run xz";
      return result;
    }
    std::string bytes;
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes.append(buffer, n);
    pclose(pipe);
    if (bytes.size() != kStartupRecords * kRecordLength * sizeof(double)) {
      result.error = "golden_startup.bin.xz missing or truncated in " TARVELO_GOLDEN_DIR;
      return result;
    }
    result.records.resize(bytes.size() / sizeof(double));
    std::memcpy(result.records.data(), bytes.data(), bytes.size());
    return result;
  }();
  return kLoaded;
}

}  // namespace tarvelo::bench

#endif

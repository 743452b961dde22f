// A recording of a test or a field event as the validation reads it: the
// instantaneous samples of named analogue channels in SI units (primary
// side), on one time base that starts at the first sample.
#ifndef TARVELO_SIM_VALIDATION_RECORDING_H
#define TARVELO_SIM_VALIDATION_RECORDING_H

#include <string>
#include <vector>

namespace tarvelo::sim {

struct RecordedChannel {
  std::string name;
  std::string phase;           // as the file names it ("A", "b", ...), may be empty
  std::string unit;            // SI unit after the prefix is taken out: "V", "A", ...
  std::vector<double> values;  // primary values in `unit`
};

struct Recording {
  std::string path;  // file it was read from (.cfg or .csv)
  std::string station;
  int revision = 0;          // COMTRADE revision year; 0 for a CSV recording
  double frequency = 0.0;    // Hz, nominal line frequency the file states (0: not stated)
  double triggerTime = 0.0;  // s after the first sample
  std::vector<double> time;  // s after the first sample, strictly increasing
  std::vector<RecordedChannel> analog;
};

// Size limits a reader holds to, so that a damaged or hostile file cannot
// take the machine's memory.
inline constexpr long kMaxRecordingSamples = 20'000'000;
inline constexpr long kMaxRecordingChannels = 512;
inline constexpr long kMaxConfigBytes = 1L << 20;

// The channel named `name` (exact), or null.
const RecordedChannel *FindChannel(const Recording &recording, const std::string &name);

}  // namespace tarvelo::sim

#endif

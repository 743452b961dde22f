// What Tarvelo_CIGRE declares to a host, derived from the one signal and
// parameter table: port and parameter counts, the adapter's own parameter,
// and the sizes of the state arrays.
#ifndef TARVELO_CIGRE_MODEL_TABLES_H
#define TARVELO_CIGRE_MODEL_TABLES_H

#include <cstddef>
#include <cstdint>

#include "host/state_image.h"
#include "tarvelo/parameters.h"
#include "tarvelo/signals.h"

namespace tarvelo::cigre {

inline constexpr int kInputPorts = static_cast<int>(kInputSignals.size());
inline constexpr int kOutputPorts = static_cast<int>(kOutputSignals.size());

// The controller's 20 parameters come first, in table order, so the first 20
// doubles of the parameter block are the controller's parameter vector. The
// adapter's own switch for the trace files follows them.
inline constexpr int kTraceFilesParameter = TARVELO_PARAMETER_COUNT;
inline constexpr int kParameterCount = TARVELO_PARAMETER_COUNT + 1;

struct AdapterParameter {
  const char *name;
  const char *unit;
  const char *group;
  double defaultValue;
  double minimum;
  double maximum;
  const char *description;
};

inline constexpr AdapterParameter kTraceFiles{
    "trace_files",
    "1",
    "adapter",
    1.0,
    0.0,
    1.0,
    "1: write TarveloDLLinput.txt and TarveloDLLoutput.txt into the working directory during "
    "the first simulated second, as Tarvelo_DLL does; 0: write no trace files"};

// IntStates: which model instance record serves the instance (see
// instance_records.h).
enum IntState : int { INT_MAGIC, INT_RECORD_SLOT, INT_RECORD_NONCE, INT_STATE_COUNT };
inline constexpr int32_t kStateMagic = 0x47435654;  // "TVCG"

// DoubleStates: the time of the last call, then the controller's state
// image (kStateImageBytes, host/state_image.h), packed byte for byte: the
// model steps its blocks where they lie in the array.
inline constexpr int kDoubleLastTime = 0;
inline constexpr int kDoubleImage = 1;
inline constexpr int kDoubleStateCount =
    kDoubleImage + static_cast<int>((kStateImageBytes + sizeof(double) - 1) / sizeof(double));

inline constexpr double kSampleTime = 50e-6;  // s, one controller step

}  // namespace tarvelo::cigre

#endif  // TARVELO_CIGRE_MODEL_TABLES_H

// The record a host holds for one controller instance. The trace and
// storage-guard steps the entry points run around the controller step are
// in trace_files.h and storage_guard.h.
#ifndef TARVELO_HOST_HOST_INSTANCE_H
#define TARVELO_HOST_HOST_INSTANCE_H

#include <cstdint>
#include <cstdio>

namespace tarvelo {
struct ConverterController;
}

inline constexpr int kStorageWords = 25;         // 100 bytes
inline constexpr double TRACE_WINDOW_END = 1.0;  // s

// Lives in the global namespace: the public header declares it opaquely.
struct HostInstance {
  tarvelo::ConverterController *controller;
  std::FILE *inputTrace;   // "TarveloDLLinput.txt"; null if it could not be opened
  std::FILE *outputTrace;  // "TarveloDLLoutput.txt"; null if it could not be opened
  uint32_t storageSnapshot[kStorageWords];
  int32_t inputCount;   // values per input-trace line
  int32_t outputCount;  // values per output-trace line
};

#endif

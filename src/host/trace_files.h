// The input and output trace files: one line per traced step, the time
// column first.
#ifndef TARVELO_HOST_TRACE_FILES_H
#define TARVELO_HOST_TRACE_FILES_H

#include <cstdint>
#include <cstdio>

#include "host/host_instance.h"

namespace tarvelo {

// Separators after the time column.
inline constexpr char kInputTimeSeparator[] = ",  ";
inline constexpr char kOutputTimeSeparator[] = ",";

void WriteTraceLine(std::FILE *file, double time, const char *timeSeparator, const double *values,
                    int32_t count);
void WriteTraceLines(HostInstance &instance, double time, const double *inputs,
                     const double *outputs);

}  // namespace tarvelo

#endif

// The input and output trace files: one line per traced step, the time
// column first.
#ifndef TARVELO_HOST_TRACE_FILES_H
#define TARVELO_HOST_TRACE_FILES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host/host_instance.h"

namespace tarvelo {

// Separators after the time column.
inline constexpr char kInputTimeSeparator[] = ",  ";
inline constexpr char kOutputTimeSeparator[] = ",";

// The files every door of the library writes into the working directory.
inline constexpr char kInputTraceName[] = "TarveloDLLinput.txt";
inline constexpr char kOutputTraceName[] = "TarveloDLLoutput.txt";

// Each file's buffer: a traced second reaches the file system in a few large
// writes instead of thousands of 4 KiB ones. The bytes written are the same.
inline constexpr size_t kTraceBufferBytes = 256 * 1024;

// Opens both files ("w"), closing the instance's first if open. `buffers`
// (2 x kTraceBufferBytes bytes, or null for the C library's own) become
// their buffers. A file that cannot be opened stays null: the instance runs
// untraced.
void OpenTraceFiles(HostInstance &instance, char *buffers);
void CloseTraceFiles(HostInstance &instance);

void WriteTraceLine(std::FILE *file, double time, const char *timeSeparator, const double *values,
                    int32_t count);
void WriteTraceLines(HostInstance &instance, double time, const double *inputs,
                     const double *outputs);

}  // namespace tarvelo

#endif

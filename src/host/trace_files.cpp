/*
 * Writes one comma-separated line per traced step into each of two files. OpenTraceFiles opens
 * them, closing any earlier pair first, and CloseTraceFiles closes and nulls both handles.
 * WriteTraceLines prints the time with eight decimals and the separator, then every value in
 * scientific form followed by a comma. A null handle makes its writes do nothing.
 */
#include "host/trace_files.h"

#include <cstring>

#include "host/trace_number_format.h"

namespace tarvelo {
namespace {

// Lines are assembled in a fixed buffer and handed to the C library's
// buffered output in pieces, so any count of values is written without
// allocating.
constexpr int kLineBuffer = 4096;

std::FILE *OpenTrace(const char *name, char *buffer) {
  std::FILE *file = std::fopen(name, "w");
  // Set right after fopen, before any output, as setvbuf requires; the caller's buffer must stay
  // valid until the file is closed.
  if (file != nullptr && buffer != nullptr) std::setvbuf(file, buffer, _IOFBF, kTraceBufferBytes);
  return file;
}

}  // namespace

void WriteTraceLine(std::FILE *file, double time, const char *timeSeparator, const double *values,
                    int32_t count) {
  if (file == nullptr) return;  // the file could not be opened: no lines
  char line[kLineBuffer];
  char *p = FormatFixed(time, 8, line);
  const size_t separatorLength = std::strlen(timeSeparator);
  std::memcpy(p, timeSeparator, separatorLength);
  p += separatorLength;
  for (int32_t k = 0; k < count; ++k) {
    // The buffer is emptied when fewer than one value, its comma and the final newline would still
    // fit, so a line of any length fits the fixed buffer.
    if (line + kLineBuffer - p < kScientificMaxChars + 2) {
      std::fwrite(line, 1, static_cast<size_t>(p - line), file);
      p = line;
    }
    p = FormatScientific8(values[k], p);
    *p++ = ',';
  }
  *p++ = '\n';
  std::fwrite(line, 1, static_cast<size_t>(p - line), file);
}

void OpenTraceFiles(HostInstance &instance, char *buffers) {
  CloseTraceFiles(instance);
  instance.inputTrace = OpenTrace(kInputTraceName, buffers);
  // The output file takes the second half of the caller's buffers.
  instance.outputTrace =
      OpenTrace(kOutputTraceName, buffers != nullptr ? buffers + kTraceBufferBytes : nullptr);
}

void CloseTraceFiles(HostInstance &instance) {
  if (instance.inputTrace != nullptr) std::fclose(instance.inputTrace);
  if (instance.outputTrace != nullptr) std::fclose(instance.outputTrace);
  // Nulled so a second close, or a write after closing, does nothing.
  instance.inputTrace = nullptr;
  instance.outputTrace = nullptr;
}

void WriteTraceLines(HostInstance &instance, double time, const double *inputs,
                     const double *outputs) {
  WriteTraceLine(instance.inputTrace, time, kInputTimeSeparator, inputs, instance.inputCount);
  WriteTraceLine(instance.outputTrace, time, kOutputTimeSeparator, outputs, instance.outputCount);
}

}  // namespace tarvelo

// The FMUs' variables and their value references, laid out once from the
// signal and parameter tables: time, the 22 inputs, the 22 outputs, the 20
// parameters, then the trace-file switch. Both adapters, the model
// description generator and the importer read this layout.
#ifndef TARVELO_FMI_MODEL_VARIABLES_H
#define TARVELO_FMI_MODEL_VARIABLES_H

#include <cstdint>

#include "tarvelo/tarvelo_dll.h"

namespace tarvelo::fmi {

inline constexpr uint32_t kTimeReference = 0;
inline constexpr uint32_t kFirstInputReference = 1;
inline constexpr uint32_t kFirstOutputReference = kFirstInputReference + TARVELO_INPUT_COUNT;
inline constexpr uint32_t kFirstParameterReference = kFirstOutputReference + TARVELO_OUTPUT_COUNT;
inline constexpr uint32_t kTraceFilesReference = kFirstParameterReference + TARVELO_PARAMETER_COUNT;
inline constexpr uint32_t kVariableCount = kTraceFilesReference + 1;

inline constexpr char kTraceFilesName[] = "write_trace_files";
inline constexpr char kTraceFilesDescription[] =
    "write TarveloDLLinput.txt and TarveloDLLoutput.txt into the working directory for the "
    "first simulated second, as the controller library does";

inline constexpr double kControllerStep = 50e-6;  // s, one controller step
// A communication point or step size within this fraction of a controller
// step of a whole number of steps counts as that number.
inline constexpr double kStepTolerance = 1e-3;

enum class VariableKind { TIME, INPUT, OUTPUT, PARAMETER, TRACE_FILES, UNKNOWN };

struct Variable {
  VariableKind kind;
  int element;  // index into the input, output or parameter vector
};

constexpr Variable FindVariable(uint32_t reference) {
  if (reference == kTimeReference) return {VariableKind::TIME, 0};
  if (reference < kFirstOutputReference)
    return {VariableKind::INPUT, static_cast<int>(reference - kFirstInputReference)};
  if (reference < kFirstParameterReference)
    return {VariableKind::OUTPUT, static_cast<int>(reference - kFirstOutputReference)};
  if (reference < kTraceFilesReference)
    return {VariableKind::PARAMETER, static_cast<int>(reference - kFirstParameterReference)};
  if (reference == kTraceFilesReference) return {VariableKind::TRACE_FILES, 0};
  return {VariableKind::UNKNOWN, 0};
}

}  // namespace tarvelo::fmi

#endif  // TARVELO_FMI_MODEL_VARIABLES_H

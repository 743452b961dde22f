// The six instance functions of the IEEE/CIGRE interface. Every call starts
// from the state arrays: Model_Outputs runs one step on the state image in
// DoubleStates (host/isolated_instance.h), so what the host keeps in
// IntStates and DoubleStates is the whole state, wherever and whenever it
// hands them back. Every call leaves both message pointers defined: the
// message it answers with, or an empty text. Nothing here allocates or opens
// a file in Model_Outputs.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/isolated_instance.h"
#include "host/trace_files.h"
#include "instance_records.h"
#include "model_tables.h"
#include "tarvelo_cigre.h"

namespace tarvelo::cigre {
namespace {

using Instance = IEEE_Cigre_DLLInterface_Instance;

constexpr int32_T kOk = IEEE_Cigre_DLLInterface_Return_OK;
constexpr int32_T kMessage = IEEE_Cigre_DLLInterface_Return_Message;
constexpr int32_T kError = IEEE_Cigre_DLLInterface_Return_Error;

// The traced first second, as in Tarvelo_DLL: a time that is not a number is
// not traced.
constexpr double kTraceWindowEnd = TRACE_WINDOW_END;  // s

// Messages for an instance that has no record live as long as the library.
constexpr char kNoMessage[] = "";
constexpr char kNoStateArrays[] =
    "the instance has no IntStates or DoubleStates array: allocate NumIntStates int32 and "
    "NumDoubleStates double elements (Model_GetInfo)";
constexpr char kNoRecord[] =
    "the instance was not set up by Model_FirstCall of this library (or was terminated, or "
    "its state arrays come from another process without a new Model_FirstCall)";
constexpr char kNoMemory[] = "out of memory for a model instance";
constexpr char kRmsMode[] =
    "Tarvelo is an EMT model: it cannot run in an RMS simulation (SimTool_EMT_RMS_Mode 2)";
// SimTool_EMT_RMS_Mode: 1 EMT, 2 RMS; hosts that never set it leave 0.
constexpr uint8_T kEmtMode = 1;
constexpr uint8_T kRmsModeValue = 2;

// A call's answer starts as "no message" in both pointers, so a host that
// reads either after any return finds a valid text.
void ClearMessages(Instance &instance) {
  instance.LastErrorMessage = kNoMessage;
  instance.LastGeneralMessage = kNoMessage;
}

int32_T Fail(Instance &instance, const char *message) {
  instance.LastErrorMessage = message;
  return kError;
}

[[gnu::format(printf, 3, 4)]] int32_T Fail(Instance &instance, InstanceRecord &record,
                                           const char *format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(record.errorMessage, kMessageChars, format, arguments);
  va_end(arguments);
  instance.LastErrorMessage = record.errorMessage;
  return kError;
}

[[gnu::format(printf, 3, 4)]] int32_T Inform(Instance &instance, InstanceRecord &record,
                                             const char *format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(record.generalMessage, kMessageChars, format, arguments);
  va_end(arguments);
  instance.LastGeneralMessage = record.generalMessage;
  return kMessage;
}

unsigned char *Image(Instance &instance) {
  return reinterpret_cast<unsigned char *>(instance.DoubleStates + kDoubleImage);
}

// Appends one finding to the message, cut short when the buffer is full.
[[gnu::format(printf, 3, 4)]] void AppendFinding(char *message, size_t &used, const char *format,
                                                 ...) {
  if (used + 1 >= kMessageChars) return;
  std::va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(message + used, kMessageChars - used, format, arguments);
  va_end(arguments);
  if (written > 0) used = std::min(kMessageChars - 1, used + static_cast<size_t>(written));
}

// Every parameter out of its range or not a number, named with its range.
// Returns the number of findings; the message lists them.
int CheckParameterValues(const double *values, char *message, const char *caller) {
  size_t used = 0;
  int findings = 0;
  AppendFinding(message, used, "%s:", caller);
  for (int k = 0; k < kParameterCount; ++k) {
    const IEEE_Cigre_DLLInterface_Parameter &p = Model_GetInfo()->ParametersInfo[k];
    const double value = values[k];
    const double low = p.MinValue.Real64_Val;
    const double high = p.MaxValue.Real64_Val;
    const char *separator = findings == 0 ? "" : ";";
    // "[1, 1.3] pu"; a dimensionless range goes without its "1".
    const char *unit = std::strcmp(p.Unit, "1") == 0 ? "" : p.Unit;
    const char *space = unit[0] == '\0' ? "" : " ";
    if (k == kTraceFilesParameter && value != 0.0 && value != 1.0) {
      AppendFinding(message, used, "%s parameter %s = %.10g must be 0 or 1", separator, p.Name,
                    value);
    } else if (std::isnan(value)) {
      AppendFinding(message, used, "%s parameter %s is not a number (range [%.10g, %.10g]%s%s)",
                    separator, p.Name, low, high, space, unit);
    } else if (std::isinf(value) && low == -DBL_MAX && high == DBL_MAX) {
      AppendFinding(message, used, "%s parameter %s = %.10g must be finite", separator, p.Name,
                    value);
    } else if (value < low || value > high) {
      AppendFinding(message, used,
                    "%s parameter %s = %.10g is outside its range [%.10g, %.10g]%s%s", separator,
                    p.Name, value, low, high, space, unit);
    } else {
      continue;
    }
    ++findings;
  }
  return findings;
}

// The instance, its arrays and its record, or an error already reported.
InstanceRecord *RecordOf(Instance &instance, int32_T *result) {
  if (instance.IntStates == nullptr || instance.DoubleStates == nullptr) {
    *result = Fail(instance, kNoStateArrays);
    return nullptr;
  }
  InstanceRecord *record = FindRecord(instance);
  if (record == nullptr) *result = Fail(instance, kNoRecord);
  return record;
}

}  // namespace
}  // namespace tarvelo::cigre

using namespace tarvelo::cigre;

extern "C" {

TARVELO_CIGRE_API int32_T IEEE_CIGRE_CALL
Model_FirstCall(IEEE_Cigre_DLLInterface_Instance *instance) {
  if (instance == nullptr) return kError;
  ClearMessages(*instance);
  if (instance->IntStates == nullptr || instance->DoubleStates == nullptr) {
    return Fail(*instance, kNoStateArrays);
  }
  const uint8_T mode = instance->SimTool_EMT_RMS_Mode;
  if (mode == kRmsModeValue) return Fail(*instance, kRmsMode);
  // A second FirstCall for the same instance keeps its record; an instance
  // whose arrays name a record it does not own (a snapshot restored beside
  // the instance it was taken from, or one from another process) gets its own.
  InstanceRecord *record = FindRecord(*instance);
  const bool newRecord = record == nullptr || record->owner != instance;
  if (newRecord) {
    record = CreateRecord(*instance);
    if (record == nullptr) return Fail(*instance, kNoMemory);
  }
  // The state arrays are left as the host gave them: fresh (zero) before a
  // run, or a snapshot to continue from.
  const bool restart =
      newRecord && instance->Time > 0.0 && tarvelo::IsControllerStateImage(Image(*instance));
  // Any mode but RMS runs as EMT; a value the interface does not define is
  // named, in case the host meant something else.
  const bool unknownMode = mode != 0 && mode != kEmtMode;
  if (!restart && !unknownMode) return kOk;
  char restartText[160] = "";
  if (restart) {
    std::snprintf(restartText, sizeof restartText,
                  "continuing from the state saved at t = %.9g s; no trace files are written "
                  "after a restart",
                  instance->DoubleStates[kDoubleLastTime]);
  }
  char modeText[160] = "";
  if (unknownMode) {
    std::snprintf(modeText, sizeof modeText,
                  "SimTool_EMT_RMS_Mode = %u is neither 1 (EMT) nor 2 (RMS); running as EMT",
                  static_cast<unsigned>(mode));
  }
  return Inform(*instance, *record, "Model_FirstCall: %s%s%s", restartText,
                restart && unknownMode ? "; " : "", modeText);
}

TARVELO_CIGRE_API int32_T IEEE_CIGRE_CALL
Model_CheckParameters(IEEE_Cigre_DLLInterface_Instance *instance) {
  if (instance == nullptr) return kError;
  ClearMessages(*instance);
  int32_T result = kOk;
  InstanceRecord *record = RecordOf(*instance, &result);
  if (record == nullptr) return result;
  if (instance->Parameters == nullptr) {
    return Fail(*instance, *record, "Model_CheckParameters: the instance has no parameter block");
  }
  const auto *values = static_cast<const double *>(instance->Parameters);
  if (CheckParameterValues(values, record->errorMessage, "Model_CheckParameters") > 0) {
    instance->LastErrorMessage = record->errorMessage;
    return kError;
  }
  return kOk;
}

TARVELO_CIGRE_API int32_T IEEE_CIGRE_CALL
Model_Initialize(IEEE_Cigre_DLLInterface_Instance *instance) {
  if (instance == nullptr) return kError;
  ClearMessages(*instance);
  int32_T result = kOk;
  InstanceRecord *record = RecordOf(*instance, &result);
  if (record == nullptr) return result;
  if (instance->Parameters == nullptr || instance->ExternalInputs == nullptr ||
      instance->ExternalOutputs == nullptr) {
    return Fail(*instance, *record,
                "Model_Initialize: the instance lacks its input, output or parameter block");
  }
  if (std::isnan(instance->Time))
    return Fail(*instance, *record, "Model_Initialize: Time is not a number");
  const auto *parameters = static_cast<const double *>(instance->Parameters);
  if (CheckParameterValues(parameters, record->errorMessage, "Model_Initialize") > 0) {
    instance->LastErrorMessage = record->errorMessage;
    return kError;
  }
  // A fresh controller from the parameters, with the values Tarvelo_DLL
  // shares across a process at their load values: each instance of this
  // library keeps its own copy of them in its state (see docs/ieee-cigre.md).
  unsigned char *image = Image(*instance);
  if (!tarvelo::WriteInitialState(parameters, image)) return Fail(*instance, kNoMemory);
  // The last element's bytes beyond the image are zero, as in a fresh array.
  std::memset(image + tarvelo::kStateImageBytes, 0,
              (kDoubleStateCount - kDoubleImage) * sizeof(double) - tarvelo::kStateImageBytes);
  std::memset(record->storage, 0, sizeof record->storage);
  instance->DoubleStates[kDoubleLastTime] = instance->Time;

  auto *outputs = static_cast<double *>(instance->ExternalOutputs);
  if (parameters[kTraceFilesParameter] == 1.0) {
    // The first line holds the host's initial inputs and outputs, as
    // InitTarveloDLL writes them.
    OpenTraceFiles(*record);
    const auto *inputs = static_cast<const double *>(instance->ExternalInputs);
    tarvelo::WriteTraceLines(record->traces, instance->Time, inputs, outputs);
  } else {
    tarvelo::CloseTraceFiles(record->traces);
  }
  // The model's initial outputs: what the fresh controller shows before its
  // first step (the q-axis gain parameter on output 11, zeros elsewhere).
  tarvelo::MapIsolatedOutputs(record->isolated, Image(*instance), outputs);
  return kOk;
}

TARVELO_CIGRE_API int32_T IEEE_CIGRE_CALL
Model_Outputs(IEEE_Cigre_DLLInterface_Instance *instance) {
  if (instance == nullptr) return kError;
  ClearMessages(*instance);
  int32_T result = kOk;
  InstanceRecord *record = RecordOf(*instance, &result);
  if (record == nullptr) return result;
  if (instance->ExternalInputs == nullptr || instance->ExternalOutputs == nullptr) {
    return Fail(*instance, *record, "Model_Outputs: the instance lacks its input or output block");
  }
  const double time = instance->Time;
  const double lastTime = instance->DoubleStates[kDoubleLastTime];
  if (std::isnan(time)) return Fail(*instance, *record, "Model_Outputs: Time is not a number");
  if (time < lastTime) {
    return Fail(*instance, *record,
                "Model_Outputs: time went backwards, from %.9g s to %.9g s; the model steps "
                "forward only (restore a snapshot to go back)",
                lastTime, time);
  }
  const auto *inputs = static_cast<const double *>(instance->ExternalInputs);
  auto *outputs = static_cast<double *>(instance->ExternalOutputs);
  if (!tarvelo::StepIsolated(record->isolated, Image(*instance), inputs, outputs,
                             record->storage)) {
    return Fail(*instance, *record,
                "Model_Outputs: the state arrays hold no controller state; call Model_Initialize "
                "first, or restore all of IntStates and DoubleStates from a snapshot");
  }
  instance->DoubleStates[kDoubleLastTime] = time;
  if (time < kTraceWindowEnd) tarvelo::WriteTraceLines(record->traces, time, inputs, outputs);
  return kOk;
}

TARVELO_CIGRE_API int32_T IEEE_CIGRE_CALL
Model_Iterate(IEEE_Cigre_DLLInterface_Instance *instance) {
  // An EMT model: nothing to iterate.
  if (instance == nullptr) return kError;
  ClearMessages(*instance);
  return kOk;
}

TARVELO_CIGRE_API int32_T IEEE_CIGRE_CALL
Model_Terminate(IEEE_Cigre_DLLInterface_Instance *instance) {
  if (instance == nullptr) return kError;
  ClearMessages(*instance);
  if (instance->IntStates == nullptr) return Fail(*instance, kNoStateArrays);
  InstanceRecord *record = FindRecord(*instance);
  if (record == nullptr) {
    // A run aborted before Model_FirstCall succeeded, or a second terminate.
    instance->LastGeneralMessage = "Model_Terminate: no model instance to release";
    return kMessage;
  }
  ReleaseRecord(record);
  return kOk;
}

}  // extern "C"

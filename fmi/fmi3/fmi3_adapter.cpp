// The controller as an FMI 3.0 co-simulation FMU: the standard's functions
// over one FmuCore each, every call checked against the co-simulation state
// machine (without event mode). A refused call logs its reason (when
// logging is on and the importer gave a logger) and returns fmi3Error,
// which leaves the instance terminated, as the standard says; fmi3Reset or
// fmi3SetFMUState bring it back.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "export.h"
#include "fmi3_interface.h"
#include "fmu_calls.h"
#include "fmu_core.h"
#include "fmu_state_calls.h"
#include "model_identity.h"
#include "model_variables.h"

namespace {

using namespace tarvelo::fmi;

enum State : int32_t {
  STATE_INSTANTIATED = 1,
  STATE_INITIALIZATION_MODE = 2,
  STATE_STEP_MODE = 4,
  STATE_TERMINATED = 8,
};
constexpr int32_t kAnyState =
    STATE_INSTANTIATED | STATE_INITIALIZATION_MODE | STATE_STEP_MODE | STATE_TERMINATED;

struct Instance {
  FmuCore core;
  int32_t state;
  fmi3InstanceEnvironment environment;
  fmi3LogMessageCallback logMessage;
  bool categoryOn[LOG_CATEGORY_COUNT];
};

void *CallocAdapter(size_t count, size_t size) { return std::calloc(count, size); }
void FreeAdapter(void *memory) { std::free(memory); }

void Log(Instance *instance, fmi3Status status, LogCategory category, const char *format, ...) {
  if (instance->logMessage == nullptr || !instance->categoryOn[category]) return;
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  instance->logMessage(instance->environment, status, kLogCategoryNames[category], text);
}

// Logs the reason; the instance ends up terminated; returns fmi3Error.
fmi3Status Fail(Instance *instance, const char *function, const char *reason) {
  Log(instance, fmi3Error, LOG_ERROR, "%s: %s", function, reason);
  instance->state = STATE_TERMINATED;
  return fmi3Error;
}

const char *StateName(int32_t state) {
  switch (state) {
    case STATE_INSTANTIATED: return "Instantiated";
    case STATE_INITIALIZATION_MODE: return "Initialization Mode";
    case STATE_STEP_MODE: return "Step Mode";
    default: return "Terminated";
  }
}

bool Allowed(Instance *instance, int32_t states, const char *function) {
  if ((instance->state & states) != 0) return true;
  char reason[160];
  std::snprintf(reason, sizeof reason, "not allowed in state %s", StateName(instance->state));
  Fail(instance, function, reason);
  return false;
}

bool ArraysFit(Instance *instance, const void *references, size_t nReferences, const void *values,
               size_t nValues, const char *function) {
  if (nReferences > 0 && (references == nullptr || values == nullptr)) {
    Fail(instance, function, "null value-reference or value array");
    return false;
  }
  if (nValues != nReferences) {
    char reason[160];
    std::snprintf(reason, sizeof reason,
                  "%zu values for %zu value references: every variable is a scalar", nValues,
                  nReferences);
    Fail(instance, function, reason);
    return false;
  }
  return true;
}

fmi3Status UnknownReference(Instance *instance, const char *function, fmi3ValueReference reference,
                            const char *type) {
  Message why;
  UnknownReferenceReason(reference, type, &why);
  return Fail(instance, function, why.text);
}

uint64_t TokenHashOfBuild() {
  static const uint64_t kHash = TokenHash(kFmi3InstantiationToken);
  return kHash;
}

Instance *AsInstance(fmi3Instance i) { return static_cast<Instance *>(i); }

bool Blank(const char *text) {
  if (text == nullptr) return true;
  for (const char *p = text; *p != '\0'; ++p)
    if (!std::isspace(static_cast<unsigned char>(*p))) return false;
  return true;
}

// Instantiation refused before there is an instance to log through.
fmi3Instance Refuse(fmi3LogMessageCallback logMessage, fmi3InstanceEnvironment environment,
                    bool loggingOn, const char *reason) {
  if (logMessage != nullptr && loggingOn) {
    char text[400];
    std::snprintf(text, sizeof text, "fmi3Instantiate: %s", reason);
    logMessage(environment, fmi3Error, kLogCategoryNames[LOG_ERROR], text);
  }
  return nullptr;
}

}  // namespace

#define CHECK_INSTANCE(i, states)            \
  Instance *instance = AsInstance(i);        \
  if (instance == nullptr) return fmi3Error; \
  if (!Allowed(instance, states, __func__)) return fmi3Error

TARVELO_FMI_EXPORT const char *fmi3GetVersion(void) { return "3.0"; }

TARVELO_FMI_EXPORT fmi3Status fmi3SetDebugLogging(fmi3Instance i, fmi3Boolean loggingOn,
                                                  size_t nCategories,
                                                  const fmi3String categories[]) {
  CHECK_INSTANCE(i, kAnyState);
  Message why;
  if (!SetLogCategories(instance->categoryOn, loggingOn, nCategories, categories, &why))
    return Fail(instance, __func__, why.text);
  return fmi3OK;
}

TARVELO_FMI_EXPORT fmi3Instance fmi3InstantiateModelExchange(
    fmi3String, fmi3String, fmi3String, fmi3Boolean, fmi3Boolean loggingOn,
    fmi3InstanceEnvironment instanceEnvironment, fmi3LogMessageCallback logMessage) {
  return Refuse(logMessage, instanceEnvironment, loggingOn,
                "this FMU supports co-simulation only, not model exchange");
}

TARVELO_FMI_EXPORT fmi3Instance fmi3InstantiateScheduledExecution(
    fmi3String, fmi3String, fmi3String, fmi3Boolean, fmi3Boolean loggingOn,
    fmi3InstanceEnvironment instanceEnvironment, fmi3LogMessageCallback logMessage,
    fmi3ClockUpdateCallback, fmi3LockPreemptionCallback, fmi3UnlockPreemptionCallback) {
  return Refuse(logMessage, instanceEnvironment, loggingOn,
                "this FMU supports co-simulation only, not scheduled execution");
}

TARVELO_FMI_EXPORT fmi3Instance fmi3InstantiateCoSimulation(
    fmi3String instanceName, fmi3String instantiationToken, fmi3String /*resourcePath*/,
    fmi3Boolean /*visible*/, fmi3Boolean loggingOn, fmi3Boolean eventModeUsed,
    fmi3Boolean earlyReturnAllowed, const fmi3ValueReference /*requiredIntermediateVariables*/[],
    size_t nRequiredIntermediateVariables, fmi3InstanceEnvironment instanceEnvironment,
    fmi3LogMessageCallback logMessage, fmi3IntermediateUpdateCallback /*intermediateUpdate*/) {
  (void)earlyReturnAllowed;  // this FMU never returns early
  auto refuse = [&](const char *reason) {
    return Refuse(logMessage, instanceEnvironment, loggingOn, reason);
  };
  if (Blank(instanceName)) return refuse("the instance name is null or blank");
  if (instantiationToken == nullptr ||
      std::strcmp(instantiationToken, kFmi3InstantiationToken) != 0) {
    char reason[300];
    std::snprintf(reason, sizeof reason,
                  "instantiation token '%.60s' does not match this binary's %s: the model "
                  "description and the binary come from different builds",
                  instantiationToken != nullptr ? instantiationToken : "(null)",
                  kFmi3InstantiationToken);
    return refuse(reason);
  }
  if (eventModeUsed) return refuse("event mode is not supported (hasEventMode is false)");
  if (nRequiredIntermediateVariables != 0)
    return refuse("no variable can be accessed in intermediate update mode");
  const Allocator allocator{CallocAdapter, FreeAdapter};
  auto *instance = static_cast<Instance *>(allocator.allocate(1, sizeof(Instance)));
  if (instance == nullptr) return refuse("out of memory");
  if (!InitCore(instance->core, allocator)) {
    ReleaseCore(instance->core);
    allocator.release(instance);
    return refuse("out of memory");
  }
  instance->environment = instanceEnvironment;
  instance->logMessage = logMessage;
  for (bool &flag : instance->categoryOn) flag = loggingOn;
  instance->state = STATE_INSTANTIATED;
  return instance;
}

TARVELO_FMI_EXPORT void fmi3FreeInstance(fmi3Instance i) {
  Instance *instance = AsInstance(i);
  if (instance == nullptr) return;
  const Allocator allocator = instance->core.allocator;
  ReleaseCore(instance->core);
  allocator.release(instance);
}

TARVELO_FMI_EXPORT fmi3Status fmi3EnterInitializationMode(fmi3Instance i, fmi3Boolean, fmi3Float64,
                                                          fmi3Float64 startTime,
                                                          fmi3Boolean stopTimeDefined,
                                                          fmi3Float64 stopTime) {
  CHECK_INSTANCE(i, STATE_INSTANTIATED);
  Message why;
  if (!CheckStartTime(startTime, stopTimeDefined, stopTime, &why))
    return Fail(instance, __func__, why.text);
  instance->core.startTime = startTime;
  instance->core.stopTimeDefined = stopTimeDefined;
  instance->core.stopTime = stopTime;
  instance->state = STATE_INITIALIZATION_MODE;
  return fmi3OK;
}

TARVELO_FMI_EXPORT fmi3Status fmi3ExitInitializationMode(fmi3Instance i) {
  CHECK_INSTANCE(i, STATE_INITIALIZATION_MODE);
  Message why;
  if (!StartController(instance->core, &why)) return Fail(instance, __func__, why.text);
  Log(instance, fmi3OK, LOG_EVENTS, "controller created at t = %.17g s%s", instance->core.startTime,
      instance->core.writeTraceFiles ? ", trace files in the working directory" : "");
  instance->state = STATE_STEP_MODE;
  return fmi3OK;
}

TARVELO_FMI_EXPORT fmi3Status fmi3EnterStepMode(fmi3Instance i) {
  Instance *instance = AsInstance(i);
  if (instance == nullptr) return fmi3Error;
  return Fail(instance, __func__, "only reached from event mode, which this FMU does not have");
}

TARVELO_FMI_EXPORT fmi3Status fmi3Terminate(fmi3Instance i) {
  CHECK_INSTANCE(i, STATE_STEP_MODE);
  CloseTraceFiles(instance->core);
  instance->state = STATE_TERMINATED;
  return fmi3OK;
}

TARVELO_FMI_EXPORT fmi3Status fmi3Reset(fmi3Instance i) {
  CHECK_INSTANCE(i, kAnyState);
  ResetCore(instance->core);
  instance->state = STATE_INSTANTIATED;
  return fmi3OK;
}

TARVELO_FMI_EXPORT fmi3Status fmi3GetFloat64(fmi3Instance i,
                                             const fmi3ValueReference valueReferences[],
                                             size_t nValueReferences, fmi3Float64 values[],
                                             size_t nValues) {
  CHECK_INSTANCE(i, kAnyState);
  if (!ArraysFit(instance, valueReferences, nValueReferences, values, nValues, __func__))
    return fmi3Error;
  Message why;
  if (!GetRealValues(instance->core, valueReferences, nValueReferences, values, "Float64", &why))
    return Fail(instance, __func__, why.text);
  return fmi3OK;
}

TARVELO_FMI_EXPORT fmi3Status fmi3SetFloat64(fmi3Instance i,
                                             const fmi3ValueReference valueReferences[],
                                             size_t nValueReferences, const fmi3Float64 values[],
                                             size_t nValues) {
  CHECK_INSTANCE(i, STATE_INSTANTIATED | STATE_INITIALIZATION_MODE | STATE_STEP_MODE);
  if (!ArraysFit(instance, valueReferences, nValueReferences, values, nValues, __func__))
    return fmi3Error;
  const RealWriteRules rules{true, instance->state != STATE_STEP_MODE, true, "Float64"};
  Message why;
  if (!SetRealValues(instance->core, valueReferences, nValueReferences, values, rules, &why))
    return Fail(instance, __func__, why.text);
  return fmi3OK;
}

TARVELO_FMI_EXPORT fmi3Status fmi3GetBoolean(fmi3Instance i,
                                             const fmi3ValueReference valueReferences[],
                                             size_t nValueReferences, fmi3Boolean values[],
                                             size_t nValues) {
  CHECK_INSTANCE(i, kAnyState);
  if (!ArraysFit(instance, valueReferences, nValueReferences, values, nValues, __func__))
    return fmi3Error;
  for (size_t k = 0; k < nValueReferences; ++k) {
    if (FindVariable(valueReferences[k]).kind != VariableKind::TRACE_FILES)
      return UnknownReference(instance, __func__, valueReferences[k], "Boolean");
    values[k] = instance->core.writeTraceFiles;
  }
  return fmi3OK;
}

TARVELO_FMI_EXPORT fmi3Status fmi3SetBoolean(fmi3Instance i,
                                             const fmi3ValueReference valueReferences[],
                                             size_t nValueReferences, const fmi3Boolean values[],
                                             size_t nValues) {
  CHECK_INSTANCE(i, STATE_INSTANTIATED | STATE_INITIALIZATION_MODE | STATE_STEP_MODE);
  if (!ArraysFit(instance, valueReferences, nValueReferences, values, nValues, __func__))
    return fmi3Error;
  for (size_t k = 0; k < nValueReferences; ++k) {
    if (FindVariable(valueReferences[k]).kind != VariableKind::TRACE_FILES)
      return UnknownReference(instance, __func__, valueReferences[k], "Boolean");
    if (instance->state == STATE_STEP_MODE)
      return Fail(instance, __func__, "write_trace_files is fixed once initialization ends");
  }
  for (size_t k = 0; k < nValueReferences; ++k) instance->core.writeTraceFiles = values[k];
  return fmi3OK;
}

// Types without variables: any value reference is unknown.
#define NO_VARIABLES_OF(Name, Type)                                                         \
  TARVELO_FMI_EXPORT fmi3Status fmi3Get##Name(                                              \
      fmi3Instance i, const fmi3ValueReference valueReferences[], size_t nValueReferences,  \
      Type values[], size_t nValues) {                                                      \
    CHECK_INSTANCE(i, kAnyState);                                                           \
    if (!ArraysFit(instance, valueReferences, nValueReferences, values, nValues, __func__)) \
      return fmi3Error;                                                                     \
    if (nValueReferences > 0)                                                               \
      return UnknownReference(instance, __func__, valueReferences[0], #Name);               \
    return fmi3OK;                                                                          \
  }                                                                                         \
  TARVELO_FMI_EXPORT fmi3Status fmi3Set##Name(                                              \
      fmi3Instance i, const fmi3ValueReference valueReferences[], size_t nValueReferences,  \
      const Type values[], size_t nValues) {                                                \
    CHECK_INSTANCE(i, STATE_INSTANTIATED | STATE_INITIALIZATION_MODE | STATE_STEP_MODE);    \
    if (!ArraysFit(instance, valueReferences, nValueReferences, values, nValues, __func__)) \
      return fmi3Error;                                                                     \
    if (nValueReferences > 0)                                                               \
      return UnknownReference(instance, __func__, valueReferences[0], #Name);               \
    return fmi3OK;                                                                          \
  }
NO_VARIABLES_OF(Float32, fmi3Float32)
NO_VARIABLES_OF(Int8, fmi3Int8)
NO_VARIABLES_OF(UInt8, fmi3UInt8)
NO_VARIABLES_OF(Int16, fmi3Int16)
NO_VARIABLES_OF(UInt16, fmi3UInt16)
NO_VARIABLES_OF(Int32, fmi3Int32)
NO_VARIABLES_OF(UInt32, fmi3UInt32)
NO_VARIABLES_OF(Int64, fmi3Int64)
NO_VARIABLES_OF(UInt64, fmi3UInt64)
NO_VARIABLES_OF(String, fmi3String)

TARVELO_FMI_EXPORT fmi3Status fmi3GetFMUState(fmi3Instance i, fmi3FMUState *fmuState) {
  CHECK_INSTANCE(i, kAnyState);
  Message why;
  if (!GetStateCall(instance->core, instance->state, TokenHashOfBuild(), "FMUState", fmuState,
                    &why)) {
    return Fail(instance, __func__, why.text);
  }
  return fmi3OK;
}

TARVELO_FMI_EXPORT fmi3Status fmi3SetFMUState(fmi3Instance i, fmi3FMUState fmuState) {
  CHECK_INSTANCE(i, kAnyState);
  Message why;
  int32_t state = 0;
  if (!SetStateCall(instance->core, fmuState, TokenHashOfBuild(), &state, &why))
    return Fail(instance, __func__, why.text);
  instance->state = state;
  Log(instance, fmi3OK, LOG_EVENTS, "FMU state restored at t = %.17g s", CoreTime(instance->core));
  return fmi3OK;
}

TARVELO_FMI_EXPORT fmi3Status fmi3FreeFMUState(fmi3Instance i, fmi3FMUState *fmuState) {
  CHECK_INSTANCE(i, kAnyState);
  Message why;
  if (!FreeStateCall(instance->core, "FMUState", fmuState, &why))
    return Fail(instance, __func__, why.text);
  return fmi3OK;
}

TARVELO_FMI_EXPORT fmi3Status fmi3SerializedFMUStateSize(fmi3Instance i, fmi3FMUState fmuState,
                                                         size_t *size) {
  CHECK_INSTANCE(i, kAnyState);
  Message why;
  if (!SerializedSizeCall(fmuState, size, &why)) return Fail(instance, __func__, why.text);
  return fmi3OK;
}

TARVELO_FMI_EXPORT fmi3Status fmi3SerializeFMUState(fmi3Instance i, fmi3FMUState fmuState,
                                                    fmi3Byte serializedState[], size_t size) {
  CHECK_INSTANCE(i, kAnyState);
  Message why;
  if (!SerializeCall(fmuState, serializedState, size, &why))
    return Fail(instance, __func__, why.text);
  return fmi3OK;
}

TARVELO_FMI_EXPORT fmi3Status fmi3DeserializeFMUState(fmi3Instance i,
                                                      const fmi3Byte serializedState[], size_t size,
                                                      fmi3FMUState *fmuState) {
  CHECK_INSTANCE(i, kAnyState);
  Message why;
  if (!DeserializeCall(instance->core, serializedState, size, TokenHashOfBuild(), "FMUState",
                       fmuState, &why)) {
    return Fail(instance, __func__, why.text);
  }
  return fmi3OK;
}

TARVELO_FMI_EXPORT fmi3Status fmi3DoStep(fmi3Instance i, fmi3Float64 currentCommunicationPoint,
                                         fmi3Float64 communicationStepSize,
                                         fmi3Boolean /*noSetFMUStatePriorToCurrentPoint*/,
                                         fmi3Boolean *eventHandlingNeeded,
                                         fmi3Boolean *terminateSimulation, fmi3Boolean *earlyReturn,
                                         fmi3Float64 *lastSuccessfulTime) {
  CHECK_INSTANCE(i, STATE_STEP_MODE);
  if (eventHandlingNeeded == nullptr || terminateSimulation == nullptr || earlyReturn == nullptr ||
      lastSuccessfulTime == nullptr) {
    return Fail(instance, __func__, "null output flag pointer");
  }
  *eventHandlingNeeded = false;
  *terminateSimulation = false;
  *earlyReturn = false;
  int64_t count = 0;
  Message why;
  if (!CheckCommunicationStep(instance->core, currentCommunicationPoint, communicationStepSize,
                              &count, &why)) {
    *lastSuccessfulTime = CoreTime(instance->core);
    return Fail(instance, __func__, why.text);
  }
  RunSteps(instance->core, count);
  *lastSuccessfulTime = CoreTime(instance->core);
  return fmi3OK;
}

// Functions of the standard this FMU does not provide: logged, refused.
#define UNSUPPORTED(name, result, parameters)                 \
  TARVELO_FMI_EXPORT result name parameters {                 \
    Instance *refused = AsInstance(instance);                 \
    if (refused == nullptr) return fmi3Error;                 \
    return Fail(refused, #name, "not supported by this FMU"); \
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
TARVELO_FMI3_UNSUPPORTED_FUNCTIONS(UNSUPPORTED)
#pragma GCC diagnostic pop

// The compiler checks every definition above against the declared types.
namespace {
#define SAME_TYPE(name, result, parameters) \
  [[maybe_unused]] constexpr name##Function name##Check = &name;
TARVELO_FMI3_CORE_FUNCTIONS(SAME_TYPE)
TARVELO_FMI3_UNSUPPORTED_FUNCTIONS(SAME_TYPE)
#define SAME_VALUE_TYPE(Name, Type)                                                         \
  [[maybe_unused]] constexpr fmi3Get##Name##Function fmi3Get##Name##Check = &fmi3Get##Name; \
  [[maybe_unused]] constexpr fmi3Set##Name##Function fmi3Set##Name##Check = &fmi3Set##Name;
TARVELO_FMI3_VALUE_TYPES(SAME_VALUE_TYPE)
}  // namespace

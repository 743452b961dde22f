// The controller as an FMI 2.0 co-simulation FMU: the standard's functions
// over one FmuCore each, every call checked against the co-simulation state
// machine. A refused call logs its reason (when logging is on) and returns
// fmi2Error, which leaves the instance in the error state, as the standard
// says; fmi2Reset or fmi2SetFMUstate bring it back.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "export.h"
#include "fmi2_interface.h"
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
  STATE_STEP_COMPLETE = 4,
  STATE_TERMINATED = 8,
  STATE_ERROR = 16,
};
constexpr int32_t kAnyState = STATE_INSTANTIATED | STATE_INITIALIZATION_MODE | STATE_STEP_COMPLETE |
                              STATE_TERMINATED | STATE_ERROR;

struct Instance {
  FmuCore core;
  int32_t state;
  fmi2CallbackFunctions callbacks;
  char *name;
  bool categoryOn[LOG_CATEGORY_COUNT];
};

void *CallocAdapter(size_t count, size_t size) { return std::calloc(count, size); }
void FreeAdapter(void *memory) { std::free(memory); }

void LogText(const fmi2CallbackFunctions &callbacks, const char *name, fmi2Status status,
             LogCategory category, const char *text) {
  callbacks.logger(callbacks.componentEnvironment, name, status, kLogCategoryNames[category], "%s",
                   text);
}

void Log(Instance *instance, fmi2Status status, LogCategory category, const char *format, ...) {
  if (!instance->categoryOn[category]) return;
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  LogText(instance->callbacks, instance->name, status, category, text);
}

// Logs the reason, puts the instance into the error state, returns fmi2Error.
fmi2Status Fail(Instance *instance, const char *function, const char *reason) {
  Log(instance, fmi2Error, LOG_ERROR, "%s: %s", function, reason);
  instance->state = STATE_ERROR;
  return fmi2Error;
}

const char *StateName(int32_t state) {
  switch (state) {
    case STATE_INSTANTIATED: return "instantiated";
    case STATE_INITIALIZATION_MODE: return "initialization mode";
    case STATE_STEP_COMPLETE: return "step complete";
    case STATE_TERMINATED: return "terminated";
    default: return "error";
  }
}

// Checks that the function may be called in the instance's state.
bool Allowed(Instance *instance, int32_t states, const char *function) {
  if ((instance->state & states) != 0) return true;
  char reason[160];
  std::snprintf(reason, sizeof reason, "not allowed in state %s", StateName(instance->state));
  Fail(instance, function, reason);
  return false;
}

bool ArraysGiven(Instance *instance, const void *references, const void *values, size_t count,
                 const char *function) {
  if (count == 0 || (references != nullptr && values != nullptr)) return true;
  Fail(instance, function, "null value-reference or value array");
  return false;
}

fmi2Status UnknownReference(Instance *instance, const char *function, fmi2ValueReference reference,
                            const char *type) {
  Message why;
  UnknownReferenceReason(reference, type, &why);
  return Fail(instance, function, why.text);
}

uint64_t TokenHashOfBuild() {
  static const uint64_t kHash = TokenHash(kFmi2Guid);
  return kHash;
}

Instance *AsInstance(fmi2Component c) { return static_cast<Instance *>(c); }

}  // namespace

#define CHECK_INSTANCE(c, states)            \
  Instance *instance = AsInstance(c);        \
  if (instance == nullptr) return fmi2Error; \
  if (!Allowed(instance, states, __func__)) return fmi2Error

TARVELO_FMI_EXPORT const char *fmi2GetTypesPlatform(void) { return "default"; }

TARVELO_FMI_EXPORT const char *fmi2GetVersion(void) { return "2.0"; }

TARVELO_FMI_EXPORT fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn,
                                                  size_t nCategories,
                                                  const fmi2String categories[]) {
  CHECK_INSTANCE(c, kAnyState);
  Message why;
  if (!SetLogCategories(instance->categoryOn, loggingOn != fmi2False, nCategories, categories,
                        &why)) {
    return Fail(instance, __func__, why.text);
  }
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType,
                                                 fmi2String fmuGUID,
                                                 fmi2String /*fmuResourceLocation*/,
                                                 const fmi2CallbackFunctions *functions,
                                                 fmi2Boolean /*visible*/, fmi2Boolean loggingOn) {
  // Without a logger there is no way to report anything: refused silently.
  if (functions == nullptr || functions->logger == nullptr) return nullptr;
  const char *name = instanceName != nullptr ? instanceName : "";
  auto refuse = [&](const char *reason) -> fmi2Component {
    if (loggingOn != fmi2False) {
      char text[400];
      std::snprintf(text, sizeof text, "fmi2Instantiate: %s", reason);
      LogText(*functions, name, fmi2Error, LOG_ERROR, text);
    }
    return nullptr;
  };
  if ((functions->allocateMemory == nullptr) != (functions->freeMemory == nullptr))
    return refuse("allocateMemory and freeMemory must both be given or both be null");
  bool blank = true;
  for (const char *p = name; *p != '\0'; ++p)
    if (!std::isspace(static_cast<unsigned char>(*p))) blank = false;
  if (blank) return refuse("the instance name is null or blank");
  if (fmuType != fmi2CoSimulation)
    return refuse("this FMU supports co-simulation only, not model exchange");
  if (fmuGUID == nullptr || std::strcmp(fmuGUID, kFmi2Guid) != 0) {
    char reason[300];
    std::snprintf(reason, sizeof reason,
                  "GUID '%.60s' does not match this binary's %s: the model description and "
                  "the binary come from different builds",
                  fmuGUID != nullptr ? fmuGUID : "(null)", kFmi2Guid);
    return refuse(reason);
  }
  Allocator allocator{CallocAdapter, FreeAdapter};
  if (functions->allocateMemory != nullptr)
    allocator = Allocator{functions->allocateMemory, functions->freeMemory};
  auto *instance = static_cast<Instance *>(allocator.allocate(1, sizeof(Instance)));
  if (instance == nullptr) return refuse("out of memory");
  std::memset(static_cast<void *>(instance), 0, sizeof(Instance));
  instance->callbacks = *functions;
  instance->name = static_cast<char *>(allocator.allocate(std::strlen(name) + 1, 1));
  if (instance->name == nullptr || !InitCore(instance->core, allocator)) {
    if (instance->name != nullptr) allocator.release(instance->name);
    ReleaseCore(instance->core);
    allocator.release(instance);
    return refuse("out of memory");
  }
  std::memcpy(instance->name, name, std::strlen(name) + 1);
  for (bool &flag : instance->categoryOn) flag = loggingOn != fmi2False;
  instance->state = STATE_INSTANTIATED;
  return instance;
}

TARVELO_FMI_EXPORT void fmi2FreeInstance(fmi2Component c) {
  Instance *instance = AsInstance(c);
  if (instance == nullptr) return;
  const Allocator allocator = instance->core.allocator;
  ReleaseCore(instance->core);
  allocator.release(instance->name);
  allocator.release(instance);
}

TARVELO_FMI_EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean /*toleranceDefined*/,
                                                  fmi2Real /*tolerance*/, fmi2Real startTime,
                                                  fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
  CHECK_INSTANCE(c, STATE_INSTANTIATED);
  Message why;
  const bool stopDefined = stopTimeDefined != fmi2False;
  if (!CheckStartTime(startTime, stopDefined, stopTime, &why))
    return Fail(instance, __func__, why.text);
  instance->core.startTime = startTime;
  instance->core.stopTimeDefined = stopDefined;
  instance->core.stopTime = stopTime;
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
  CHECK_INSTANCE(c, STATE_INSTANTIATED);
  instance->state = STATE_INITIALIZATION_MODE;
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
  CHECK_INSTANCE(c, STATE_INITIALIZATION_MODE);
  Message why;
  if (!StartController(instance->core, &why)) return Fail(instance, __func__, why.text);
  Log(instance, fmi2OK, LOG_EVENTS, "controller created at t = %.17g s%s", instance->core.startTime,
      instance->core.writeTraceFiles ? ", trace files in the working directory" : "");
  instance->state = STATE_STEP_COMPLETE;
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2Terminate(fmi2Component c) {
  CHECK_INSTANCE(c, STATE_STEP_COMPLETE);
  CloseTraceFiles(instance->core);
  instance->state = STATE_TERMINATED;
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2Reset(fmi2Component c) {
  CHECK_INSTANCE(c, kAnyState);
  ResetCore(instance->core);
  instance->state = STATE_INSTANTIATED;
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[],
                                          size_t nvr, fmi2Real value[]) {
  CHECK_INSTANCE(c,
                 STATE_INITIALIZATION_MODE | STATE_STEP_COMPLETE | STATE_TERMINATED | STATE_ERROR);
  if (!ArraysGiven(instance, vr, value, nvr, __func__)) return fmi2Error;
  Message why;
  if (!GetRealValues(instance->core, vr, nvr, value, "Real", &why))
    return Fail(instance, __func__, why.text);
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[],
                                             size_t nvr, fmi2Boolean value[]) {
  CHECK_INSTANCE(c,
                 STATE_INITIALIZATION_MODE | STATE_STEP_COMPLETE | STATE_TERMINATED | STATE_ERROR);
  if (!ArraysGiven(instance, vr, value, nvr, __func__)) return fmi2Error;
  for (size_t k = 0; k < nvr; ++k) {
    if (FindVariable(vr[k]).kind != VariableKind::TRACE_FILES)
      return UnknownReference(instance, __func__, vr[k], "Boolean");
    value[k] = instance->core.writeTraceFiles ? fmi2True : fmi2False;
  }
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[],
                                             size_t nvr, fmi2Integer value[]) {
  CHECK_INSTANCE(c,
                 STATE_INITIALIZATION_MODE | STATE_STEP_COMPLETE | STATE_TERMINATED | STATE_ERROR);
  if (!ArraysGiven(instance, vr, value, nvr, __func__)) return fmi2Error;
  if (nvr > 0) return UnknownReference(instance, __func__, vr[0], "Integer");
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[],
                                            size_t nvr, fmi2String value[]) {
  CHECK_INSTANCE(c,
                 STATE_INITIALIZATION_MODE | STATE_STEP_COMPLETE | STATE_TERMINATED | STATE_ERROR);
  if (!ArraysGiven(instance, vr, value, nvr, __func__)) return fmi2Error;
  if (nvr > 0) return UnknownReference(instance, __func__, vr[0], "String");
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[],
                                          size_t nvr, const fmi2Real value[]) {
  CHECK_INSTANCE(c, STATE_INSTANTIATED | STATE_INITIALIZATION_MODE | STATE_STEP_COMPLETE);
  if (!ArraysGiven(instance, vr, value, nvr, __func__)) return fmi2Error;
  const RealWriteRules rules{instance->state != STATE_INSTANTIATED,
                             instance->state != STATE_STEP_COMPLETE, false, "Real"};
  Message why;
  if (!SetRealValues(instance->core, vr, nvr, value, rules, &why))
    return Fail(instance, __func__, why.text);
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[],
                                             size_t nvr, const fmi2Boolean value[]) {
  CHECK_INSTANCE(c, STATE_INSTANTIATED | STATE_INITIALIZATION_MODE | STATE_STEP_COMPLETE);
  if (!ArraysGiven(instance, vr, value, nvr, __func__)) return fmi2Error;
  for (size_t k = 0; k < nvr; ++k) {
    if (FindVariable(vr[k]).kind != VariableKind::TRACE_FILES)
      return UnknownReference(instance, __func__, vr[k], "Boolean");
    if (instance->state == STATE_STEP_COMPLETE)
      return Fail(instance, __func__, "write_trace_files is fixed once initialization ends");
  }
  for (size_t k = 0; k < nvr; ++k) instance->core.writeTraceFiles = value[k] != fmi2False;
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[],
                                             size_t nvr, const fmi2Integer value[]) {
  CHECK_INSTANCE(c, STATE_INSTANTIATED | STATE_INITIALIZATION_MODE | STATE_STEP_COMPLETE);
  if (!ArraysGiven(instance, vr, value, nvr, __func__)) return fmi2Error;
  if (nvr > 0) return UnknownReference(instance, __func__, vr[0], "Integer");
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[],
                                            size_t nvr, const fmi2String value[]) {
  CHECK_INSTANCE(c, STATE_INSTANTIATED | STATE_INITIALIZATION_MODE | STATE_STEP_COMPLETE);
  if (!ArraysGiven(instance, vr, value, nvr, __func__)) return fmi2Error;
  if (nvr > 0) return UnknownReference(instance, __func__, vr[0], "String");
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate *fmuState) {
  CHECK_INSTANCE(
      c, STATE_INSTANTIATED | STATE_INITIALIZATION_MODE | STATE_STEP_COMPLETE | STATE_TERMINATED);
  Message why;
  if (!GetStateCall(instance->core, instance->state, TokenHashOfBuild(), "FMUstate", fmuState,
                    &why)) {
    return Fail(instance, __func__, why.text);
  }
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate fmuState) {
  CHECK_INSTANCE(c, kAnyState);
  Message why;
  int32_t state = 0;
  if (!SetStateCall(instance->core, fmuState, TokenHashOfBuild(), &state, &why))
    return Fail(instance, __func__, why.text);
  instance->state = state;
  Log(instance, fmi2OK, LOG_EVENTS, "FMU state restored at t = %.17g s", CoreTime(instance->core));
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate *fmuState) {
  CHECK_INSTANCE(c, kAnyState);
  Message why;
  if (!FreeStateCall(instance->core, "FMUstate", fmuState, &why))
    return Fail(instance, __func__, why.text);
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate fmuState,
                                                         size_t *size) {
  CHECK_INSTANCE(c, kAnyState);
  Message why;
  if (!SerializedSizeCall(fmuState, size, &why)) return Fail(instance, __func__, why.text);
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate fmuState,
                                                    fmi2Byte serializedState[], size_t size) {
  CHECK_INSTANCE(c, kAnyState);
  Message why;
  if (!SerializeCall(fmuState, serializedState, size, &why))
    return Fail(instance, __func__, why.text);
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2DeSerializeFMUstate(fmi2Component c,
                                                      const fmi2Byte serializedState[], size_t size,
                                                      fmi2FMUstate *fmuState) {
  CHECK_INSTANCE(c, kAnyState);
  Message why;
  if (!DeserializeCall(instance->core, serializedState, size, TokenHashOfBuild(), "FMUstate",
                       fmuState, &why)) {
    return Fail(instance, __func__, why.text);
  }
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                                         fmi2Real communicationStepSize,
                                         fmi2Boolean /*noSetFMUStatePriorToCurrentPoint*/) {
  CHECK_INSTANCE(c, STATE_STEP_COMPLETE);
  int64_t count = 0;
  Message why;
  if (!CheckCommunicationStep(instance->core, currentCommunicationPoint, communicationStepSize,
                              &count, &why)) {
    return Fail(instance, __func__, why.text);
  }
  RunSteps(instance->core, count);
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind /*s*/,
                                            fmi2Status *value) {
  CHECK_INSTANCE(c, STATE_STEP_COMPLETE | STATE_TERMINATED);
  if (value == nullptr) return Fail(instance, __func__, "null value pointer");
  // Steps never run asynchronously: there is no pending status to report.
  return fmi2Discard;
}

TARVELO_FMI_EXPORT fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s,
                                                fmi2Real *value) {
  CHECK_INSTANCE(c, STATE_STEP_COMPLETE | STATE_TERMINATED);
  if (value == nullptr) return Fail(instance, __func__, "null value pointer");
  if (s != fmi2LastSuccessfulTime) return fmi2Discard;
  *value = CoreTime(instance->core);
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind /*s*/,
                                                   fmi2Integer *value) {
  CHECK_INSTANCE(c, STATE_STEP_COMPLETE | STATE_TERMINATED);
  if (value == nullptr) return Fail(instance, __func__, "null value pointer");
  return fmi2Discard;
}

TARVELO_FMI_EXPORT fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s,
                                                   fmi2Boolean *value) {
  CHECK_INSTANCE(c, STATE_STEP_COMPLETE | STATE_TERMINATED);
  if (value == nullptr) return Fail(instance, __func__, "null value pointer");
  if (s != fmi2Terminated) return fmi2Discard;
  *value = fmi2False;  // the controller never asks to end the simulation
  return fmi2OK;
}

TARVELO_FMI_EXPORT fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind /*s*/,
                                                  fmi2String *value) {
  CHECK_INSTANCE(c, STATE_STEP_COMPLETE | STATE_TERMINATED);
  if (value == nullptr) return Fail(instance, __func__, "null value pointer");
  return fmi2Discard;
}

// Functions of the standard this FMU does not provide.
#define UNSUPPORTED(c)                       \
  Instance *instance = AsInstance(c);        \
  if (instance == nullptr) return fmi2Error; \
  return Fail(instance, __func__, "not supported by this FMU")

TARVELO_FMI_EXPORT fmi2Status fmi2CancelStep(fmi2Component c) { UNSUPPORTED(c); }

TARVELO_FMI_EXPORT fmi2Status fmi2GetDirectionalDerivative(fmi2Component c,
                                                           const fmi2ValueReference[], size_t,
                                                           const fmi2ValueReference[], size_t,
                                                           const fmi2Real[], fmi2Real[]) {
  UNSUPPORTED(c);
}

TARVELO_FMI_EXPORT fmi2Status fmi2SetRealInputDerivatives(fmi2Component c,
                                                          const fmi2ValueReference[], size_t,
                                                          const fmi2Integer[], const fmi2Real[]) {
  UNSUPPORTED(c);
}

TARVELO_FMI_EXPORT fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c,
                                                           const fmi2ValueReference[], size_t,
                                                           const fmi2Integer[], fmi2Real[]) {
  UNSUPPORTED(c);
}

// The compiler checks every definition above against the declared types.
namespace {
#define SAME_TYPE(name, result, parameters) \
  [[maybe_unused]] constexpr name##Function name##Check = &name;
TARVELO_FMI2_FUNCTIONS(SAME_TYPE)
}  // namespace

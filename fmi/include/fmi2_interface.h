// Types and function signatures of the FMI 2.0 co-simulation interface, as
// this project uses them: written from the interface's published facts, not
// copied from its headers. The adapter (fmi/fmi2) defines the functions, the
// importer (fmi/importer) calls them through pointers of these types.
#ifndef TARVELO_FMI_FMI2_INTERFACE_H
#define TARVELO_FMI_FMI2_INTERFACE_H

// NOLINTBEGIN(readability-identifier-naming): the names of the FMI
// 2.0 interface, which importers and FMUs share, keep their spelling.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opaque handle that fmi2Instantiate returns and every later instance call takes first; only the
// FMU knows what it points to.
typedef void *fmi2Component;
// The importer's own pointer, placed in fmi2CallbackFunctions and handed back unchanged to logger
// and stepFinished, so a callback can find the importer's state.
typedef void *fmi2ComponentEnvironment;
// Opaque snapshot handle written by fmi2GetFMUstate or fmi2DeSerializeFMUstate, then passed to
// fmi2SetFMUstate, the serialize calls and fmi2FreeFMUstate.
typedef void *fmi2FMUstate;
// Identifies a variable in the get and set calls; the numbers are the valueReference attributes
// read from modelDescription.xml.
typedef unsigned int fmi2ValueReference;
// Element type of the fmi2GetReal and fmi2SetReal arrays and of all time and step-size arguments.
typedef double fmi2Real;
typedef int fmi2Integer;
typedef int fmi2Boolean;  // 4 bytes on every platform, never C++ bool
// fmi2String is a null-terminated character string, used for names, the GUID, log text and string
// values.
typedef char fmi2Char;
typedef const fmi2Char *fmi2String;
// Element type of the buffers that fmi2SerializeFMUstate fills and fmi2DeSerializeFMUstate reads.
typedef char fmi2Byte;

// Plain integers because fmi2Boolean is int; used for flags such as visible, loggingOn and the
// Boolean value arrays.
#define fmi2True 1
#define fmi2False 0

// In declared order fmi2OK is 0 and fmi2Fatal is 4, so the first five rise with severity;
// fmi2Pending, 5, comes from an asynchronous fmi2DoStep still running.
typedef enum { fmi2OK, fmi2Warning, fmi2Discard, fmi2Error, fmi2Fatal, fmi2Pending } fmi2Status;
// Passed as fmuType to fmi2Instantiate to choose the interface the instance serves; this project
// uses fmi2CoSimulation.
typedef enum { fmi2ModelExchange, fmi2CoSimulation } fmi2Type;
// Selects what fmi2GetStatus and its typed variants report; each kind goes with one getter.
typedef enum {
  // Read through fmi2GetStatus: the status of an asynchronous step.
  fmi2DoStepStatus,
  // Read through fmi2GetStringStatus: a description of what a pending step is doing.
  fmi2PendingStatus,
  // Read through fmi2GetRealStatus: the time the FMU reached before a step ended early.
  fmi2LastSuccessfulTime,
  // Read through fmi2GetBooleanStatus: whether the FMU asks to end the simulation.
  fmi2Terminated
} fmi2StatusKind;

// Variadic: message is a printf-style format filled by the trailing arguments, so an importer must
// expand it itself, tagged with the instance name, status and category.
typedef void (*fmi2CallbackLogger)(fmi2ComponentEnvironment componentEnvironment,
                                   fmi2String instanceName, fmi2Status status, fmi2String category,
                                   fmi2String message, ...);
// Called like calloc, with an element count and an element size; the FMU gets its memory through
// this instead of its own allocator.
typedef void *(*fmi2CallbackAllocateMemory)(size_t nobj, size_t size);
// Releases memory obtained from allocateMemory.
typedef void (*fmi2CallbackFreeMemory)(void *obj);
// Called when an asynchronous fmi2DoStep that returned fmi2Pending finishes, with the step's final
// status.
typedef void (*fmi2StepFinished)(fmi2ComponentEnvironment componentEnvironment, fmi2Status status);

// Eight-byte packing whatever the compiler's setting, so both sides agree.
#pragma pack(push, 8)
typedef struct {
  // Importer side logging sink for every message the instance emits.
  fmi2CallbackLogger logger;
  // Allocator the FMU uses in place of its own.
  fmi2CallbackAllocateMemory allocateMemory;
  // Must release only what allocateMemory returned.
  fmi2CallbackFreeMemory freeMemory;
  // Used only for asynchronous steps.
  fmi2StepFinished stepFinished;
  // Returned as the first argument of logger and stepFinished.
  fmi2ComponentEnvironment componentEnvironment;
} fmi2CallbackFunctions;
#pragma pack(pop)

// Every function an FMI 2.0 co-simulation binary exports, as X(name,
// return type, parameter list). The adapter and the importer both expand it,
// so a name or signature cannot differ between them.
// One X(...) entry per line, as the interface lists them.
// clang-format off
#define TARVELO_FMI2_FUNCTIONS(X)                                                              \
  X(fmi2GetTypesPlatform, const char *, (void))                                                \
  X(fmi2GetVersion, const char *, (void))                                                      \
  X(fmi2SetDebugLogging, fmi2Status,                                                           \
    (fmi2Component c, fmi2Boolean loggingOn, size_t nCategories, const fmi2String categories[])) \
  X(fmi2Instantiate, fmi2Component,                                                            \
    (fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,                            \
     fmi2String fmuResourceLocation, const fmi2CallbackFunctions *functions,                   \
     fmi2Boolean visible, fmi2Boolean loggingOn))                                              \
  X(fmi2FreeInstance, void, (fmi2Component c))                                                 \
  X(fmi2SetupExperiment, fmi2Status,                                                           \
    (fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance, fmi2Real startTime,    \
     fmi2Boolean stopTimeDefined, fmi2Real stopTime))                                          \
  X(fmi2EnterInitializationMode, fmi2Status, (fmi2Component c))                                \
  X(fmi2ExitInitializationMode, fmi2Status, (fmi2Component c))                                 \
  X(fmi2Terminate, fmi2Status, (fmi2Component c))                                              \
  X(fmi2Reset, fmi2Status, (fmi2Component c))                                                  \
  X(fmi2GetReal, fmi2Status,                                                                   \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Real value[]))            \
  X(fmi2GetInteger, fmi2Status,                                                                \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Integer value[]))         \
  X(fmi2GetBoolean, fmi2Status,                                                                \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Boolean value[]))         \
  X(fmi2GetString, fmi2Status,                                                                 \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2String value[]))          \
  X(fmi2SetReal, fmi2Status,                                                                   \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Real value[]))      \
  X(fmi2SetInteger, fmi2Status,                                                                \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Integer value[]))   \
  X(fmi2SetBoolean, fmi2Status,                                                                \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Boolean value[]))   \
  X(fmi2SetString, fmi2Status,                                                                 \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2String value[]))    \
  X(fmi2GetFMUstate, fmi2Status, (fmi2Component c, fmi2FMUstate * FMUstate))                   \
  X(fmi2SetFMUstate, fmi2Status, (fmi2Component c, fmi2FMUstate FMUstate))                     \
  X(fmi2FreeFMUstate, fmi2Status, (fmi2Component c, fmi2FMUstate * FMUstate))                  \
  X(fmi2SerializedFMUstateSize, fmi2Status,                                                    \
    (fmi2Component c, fmi2FMUstate FMUstate, size_t * size))                                   \
  X(fmi2SerializeFMUstate, fmi2Status,                                                         \
    (fmi2Component c, fmi2FMUstate FMUstate, fmi2Byte serializedState[], size_t size))         \
  X(fmi2DeSerializeFMUstate, fmi2Status,                                                       \
    (fmi2Component c, const fmi2Byte serializedState[], size_t size, fmi2FMUstate *FMUstate))  \
  X(fmi2GetDirectionalDerivative, fmi2Status,                                                  \
    (fmi2Component c, const fmi2ValueReference vUnknown_ref[], size_t nUnknown,                \
     const fmi2ValueReference vKnown_ref[], size_t nKnown, const fmi2Real dvKnown[],           \
     fmi2Real dvUnknown[]))                                                                    \
  X(fmi2SetRealInputDerivatives, fmi2Status,                                                   \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Integer order[],    \
     const fmi2Real value[]))                                                                  \
  X(fmi2GetRealOutputDerivatives, fmi2Status,                                                  \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Integer order[],    \
     fmi2Real value[]))                                                                        \
  X(fmi2DoStep, fmi2Status,                                                                    \
    (fmi2Component c, fmi2Real currentCommunicationPoint, fmi2Real communicationStepSize,      \
     fmi2Boolean noSetFMUStatePriorToCurrentPoint))                                            \
  X(fmi2CancelStep, fmi2Status, (fmi2Component c))                                             \
  X(fmi2GetStatus, fmi2Status, (fmi2Component c, const fmi2StatusKind s, fmi2Status * value))  \
  X(fmi2GetRealStatus, fmi2Status, (fmi2Component c, const fmi2StatusKind s, fmi2Real * value)) \
  X(fmi2GetIntegerStatus, fmi2Status,                                                          \
    (fmi2Component c, const fmi2StatusKind s, fmi2Integer * value))                            \
  X(fmi2GetBooleanStatus, fmi2Status,                                                          \
    (fmi2Component c, const fmi2StatusKind s, fmi2Boolean * value))                            \
  X(fmi2GetStringStatus, fmi2Status, (fmi2Component c, const fmi2StatusKind s, fmi2String * value))
// clang-format on

#define TARVELO_FMI2_DECLARE(name, result, parameters) typedef result(*name##Function) parameters;
// Expands each entry into a pointer type named after the function with Function appended.
// X(fmi2Reset, fmi2Status, (fmi2Component c)) becomes typedef fmi2Status
// (*fmi2ResetFunction)(fmi2Component c);, the type an importer casts a looked-up symbol to.
// Declared inside extern "C", the types keep C linkage in C++.
TARVELO_FMI2_FUNCTIONS(TARVELO_FMI2_DECLARE)
#undef TARVELO_FMI2_DECLARE

#ifdef __cplusplus
}
#endif

// NOLINTEND(readability-identifier-naming)

#endif  // TARVELO_FMI_FMI2_INTERFACE_H

// Types and function signatures of the FMI 3.0 co-simulation interface, as
// this project uses them: written from the interface's published facts, not
// copied from its headers. The adapter (fmi/fmi3) defines the functions, the
// importer (fmi/importer) calls them through pointers of these types.
#ifndef TARVELO_FMI_FMI3_INTERFACE_H
#define TARVELO_FMI_FMI3_INTERFACE_H

// NOLINTBEGIN(readability-identifier-naming): the names of the FMI
// 3.0 interface, which importers and FMUs share, keep their spelling.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opaque handle returned by whichever fmi3Instantiate function was called and passed first to
// every later instance call; only the FMU knows its contents.
typedef void *fmi3Instance;
// The importer's pointer, given directly to each fmi3Instantiate function rather than inside a
// struct as in FMI 2.0, and handed back as the first argument of every callback.
typedef void *fmi3InstanceEnvironment;
// Opaque snapshot handle written by fmi3GetFMUState or fmi3DeserializeFMUState and consumed by
// fmi3SetFMUState, the serialize calls and fmi3FreeFMUState.
typedef void *fmi3FMUState;
// Fixed at 32 bits by stdint.h, unlike fmi2ValueReference, whose width follows the platform's
// unsigned int; the numbers come from modelDescription.xml.
typedef uint32_t fmi3ValueReference;
// Floating and integer types map one to one onto C types, so each getter and setter array has a
// known element size.
typedef float fmi3Float32;
typedef double fmi3Float64;
// Each integer type has an exact width from stdint.h, so an fmi3Int16 array passed to fmi3GetInt16
// has two-byte elements on every platform.
typedef int8_t fmi3Int8;
typedef uint8_t fmi3UInt8;
typedef int16_t fmi3Int16;
typedef uint16_t fmi3UInt16;
typedef int32_t fmi3Int32;
typedef uint32_t fmi3UInt32;
// The 64-bit types also carry the counters and resolutions of the interval and shift fraction
// calls.
typedef int64_t fmi3Int64;
typedef uint64_t fmi3UInt64;
typedef bool fmi3Boolean;  // one byte, unlike FMI 2.0's int
// fmi3String is a null-terminated character string used for names, tokens, paths, categories and
// string values.
typedef char fmi3Char;
typedef const fmi3Char *fmi3String;
// fmi3Binary points at raw bytes with no terminator, so every binary call carries the lengths
// separately, as valueSizes in fmi3GetBinary and fmi3SetBinary.
typedef uint8_t fmi3Byte;
typedef const fmi3Byte *fmi3Binary;
// A clock's value is a flag saying whether it ticked, read and written only through fmi3GetClock
// and fmi3SetClock.
typedef bool fmi3Clock;

// Defined as the bool literals rather than 1 and 0, which in C needs the stdbool.h included above.
#define fmi3True true
#define fmi3False false

// Same first five values as fmi2Status, 0 to 4 in rising severity, but with no Pending, because
// the FMI 3.0 fmi3DoStep signature has no asynchronous mode.
typedef enum { fmi3OK, fmi3Warning, fmi3Discard, fmi3Error, fmi3Fatal } fmi3Status;
// Kind of each dependency that fmi3GetVariableDependencies writes into its dependencyKinds array.
typedef enum {
  // Declared order fixes each kind's integer, 0 through 5; the enum crosses the binary boundary,
  // so both sides must use this order.
  fmi3Independent,
  fmi3Constant,
  fmi3Fixed,
  fmi3Tunable,
  fmi3Discrete,
  fmi3Dependent
} fmi3DependencyKind;
// Written per clock by fmi3GetIntervalDecimal and fmi3GetIntervalFraction into their qualifiers
// array, saying whether the interval they return can be used yet and whether it changed.
typedef enum {
  // Value 0: the interval is not yet known.
  fmi3IntervalNotYetKnown,
  fmi3IntervalUnchanged,
  // Value 2: the returned interval differs from the last one.
  fmi3IntervalChanged
} fmi3IntervalQualifier;

// Unlike fmi2CallbackLogger, it is not variadic and carries no instance name. The message arrives
// already formatted, and the environment pointer tells the importer which instance sent it.
typedef void (*fmi3LogMessageCallback)(fmi3InstanceEnvironment instanceEnvironment,
                                       fmi3Status status, fmi3String category, fmi3String message);
// Given to fmi3InstantiateCoSimulation and called from inside fmi3DoStep at intermediate times.
// The four input flags say what the importer may do at that time: set variables, get variables,
// whether the step is finished, and whether an early return may be asked for. Through the two
// pointers the importer can ask the step to return early at earlyReturnTime.
typedef void (*fmi3IntermediateUpdateCallback)(
    fmi3InstanceEnvironment instanceEnvironment, fmi3Float64 intermediateUpdateTime,
    fmi3Boolean intermediateVariableSetRequested, fmi3Boolean intermediateVariableGetAllowed,
    fmi3Boolean intermediateStepFinished, fmi3Boolean canReturnEarly,
    fmi3Boolean *earlyReturnRequested, fmi3Float64 *earlyReturnTime);
// Given to fmi3InstantiateScheduledExecution; it carries only the environment pointer, so the
// importer must query the clocks to learn what changed.
typedef void (*fmi3ClockUpdateCallback)(fmi3InstanceEnvironment instanceEnvironment);
// With the unlock callback below, given to fmi3InstantiateScheduledExecution; the FMU brackets
// code that must not be preempted by another model partition with this pair.
typedef void (*fmi3LockPreemptionCallback)(void);
// Must follow each lock call, or other partitions stay blocked.
typedef void (*fmi3UnlockPreemptionCallback)(void);

// The array getters and setters share one shape: X(name, element type).
// One X(...) entry per line, as the interface lists them.
// clang-format off
#define TARVELO_FMI3_VALUE_TYPES(X)                                                         \
  X(Float32, fmi3Float32) X(Float64, fmi3Float64) X(Int8, fmi3Int8) X(UInt8, fmi3UInt8)      \
  X(Int16, fmi3Int16) X(UInt16, fmi3UInt16) X(Int32, fmi3Int32) X(UInt32, fmi3UInt32)        \
  X(Int64, fmi3Int64) X(UInt64, fmi3UInt64) X(Boolean, fmi3Boolean) X(String, fmi3String)
// clang-format on

// Functions this FMU implements beyond the value accessors: X(name, return
// type, parameter list).
// One X(...) entry per line, as the interface lists them.
// clang-format off
#define TARVELO_FMI3_CORE_FUNCTIONS(X)                                                         \
  X(fmi3GetVersion, const char *, (void))                                                      \
  X(fmi3SetDebugLogging, fmi3Status,                                                           \
    (fmi3Instance instance, fmi3Boolean loggingOn, size_t nCategories,                         \
     const fmi3String categories[]))                                                           \
  X(fmi3InstantiateModelExchange, fmi3Instance,                                                \
    (fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath,          \
     fmi3Boolean visible, fmi3Boolean loggingOn, fmi3InstanceEnvironment instanceEnvironment,  \
     fmi3LogMessageCallback logMessage))                                                       \
  X(fmi3InstantiateCoSimulation, fmi3Instance,                                                 \
    (fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath,          \
     fmi3Boolean visible, fmi3Boolean loggingOn, fmi3Boolean eventModeUsed,                    \
     fmi3Boolean earlyReturnAllowed, const fmi3ValueReference requiredIntermediateVariables[], \
     size_t nRequiredIntermediateVariables, fmi3InstanceEnvironment instanceEnvironment,       \
     fmi3LogMessageCallback logMessage, fmi3IntermediateUpdateCallback intermediateUpdate))    \
  X(fmi3InstantiateScheduledExecution, fmi3Instance,                                           \
    (fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath,          \
     fmi3Boolean visible, fmi3Boolean loggingOn, fmi3InstanceEnvironment instanceEnvironment,  \
     fmi3LogMessageCallback logMessage, fmi3ClockUpdateCallback clockUpdate,                   \
     fmi3LockPreemptionCallback lockPreemption,                                                \
     fmi3UnlockPreemptionCallback unlockPreemption))                                           \
  X(fmi3FreeInstance, void, (fmi3Instance instance))                                           \
  X(fmi3EnterInitializationMode, fmi3Status,                                                   \
    (fmi3Instance instance, fmi3Boolean toleranceDefined, fmi3Float64 tolerance,               \
     fmi3Float64 startTime, fmi3Boolean stopTimeDefined, fmi3Float64 stopTime))                \
  X(fmi3ExitInitializationMode, fmi3Status, (fmi3Instance instance))                           \
  X(fmi3Terminate, fmi3Status, (fmi3Instance instance))                                        \
  X(fmi3Reset, fmi3Status, (fmi3Instance instance))                                            \
  X(fmi3GetFMUState, fmi3Status, (fmi3Instance instance, fmi3FMUState * FMUState))             \
  X(fmi3SetFMUState, fmi3Status, (fmi3Instance instance, fmi3FMUState FMUState))               \
  X(fmi3FreeFMUState, fmi3Status, (fmi3Instance instance, fmi3FMUState * FMUState))            \
  X(fmi3SerializedFMUStateSize, fmi3Status,                                                    \
    (fmi3Instance instance, fmi3FMUState FMUState, size_t * size))                             \
  X(fmi3SerializeFMUState, fmi3Status,                                                         \
    (fmi3Instance instance, fmi3FMUState FMUState, fmi3Byte serializedState[], size_t size))   \
  X(fmi3DeserializeFMUState, fmi3Status,                                                       \
    (fmi3Instance instance, const fmi3Byte serializedState[], size_t size,                     \
     fmi3FMUState * FMUState))                                                                 \
  X(fmi3EnterStepMode, fmi3Status, (fmi3Instance instance))                                    \
  X(fmi3DoStep, fmi3Status,                                                                    \
    (fmi3Instance instance, fmi3Float64 currentCommunicationPoint,                             \
     fmi3Float64 communicationStepSize, fmi3Boolean noSetFMUStatePriorToCurrentPoint,          \
     fmi3Boolean * eventHandlingNeeded, fmi3Boolean * terminateSimulation,                     \
     fmi3Boolean * earlyReturn, fmi3Float64 * lastSuccessfulTime))
// clang-format on

// Functions of the standard this FMU does not support: each logs and returns
// fmi3Error. Every one takes the instance first.
// One X(...) entry per line, as the interface lists them.
// clang-format off
#define TARVELO_FMI3_UNSUPPORTED_FUNCTIONS(X)                                                  \
  X(fmi3EnterEventMode, fmi3Status, (fmi3Instance instance))                                   \
  X(fmi3GetBinary, fmi3Status,                                                                 \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],                        \
     size_t nValueReferences, size_t valueSizes[], fmi3Binary values[], size_t nValues))       \
  X(fmi3SetBinary, fmi3Status,                                                                 \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],                        \
     size_t nValueReferences, const size_t valueSizes[], const fmi3Binary values[],            \
     size_t nValues))                                                                          \
  X(fmi3GetClock, fmi3Status,                                                                  \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],                        \
     size_t nValueReferences, fmi3Clock values[]))                                             \
  X(fmi3SetClock, fmi3Status,                                                                  \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],                        \
     size_t nValueReferences, const fmi3Clock values[]))                                       \
  X(fmi3GetNumberOfVariableDependencies, fmi3Status,                                           \
    (fmi3Instance instance, fmi3ValueReference valueReference, size_t * nDependencies))        \
  X(fmi3GetVariableDependencies, fmi3Status,                                                   \
    (fmi3Instance instance, fmi3ValueReference dependent, size_t elementIndicesOfDependent[],  \
     fmi3ValueReference independents[], size_t elementIndicesOfIndependents[],                 \
     fmi3DependencyKind dependencyKinds[], size_t nDependencies))                              \
  X(fmi3GetDirectionalDerivative, fmi3Status,                                                  \
    (fmi3Instance instance, const fmi3ValueReference unknowns[], size_t nUnknowns,             \
     const fmi3ValueReference knowns[], size_t nKnowns, const fmi3Float64 seed[],              \
     size_t nSeed, fmi3Float64 sensitivity[], size_t nSensitivity))                            \
  X(fmi3GetAdjointDerivative, fmi3Status,                                                      \
    (fmi3Instance instance, const fmi3ValueReference unknowns[], size_t nUnknowns,             \
     const fmi3ValueReference knowns[], size_t nKnowns, const fmi3Float64 seed[],              \
     size_t nSeed, fmi3Float64 sensitivity[], size_t nSensitivity))                            \
  X(fmi3EnterConfigurationMode, fmi3Status, (fmi3Instance instance))                           \
  X(fmi3ExitConfigurationMode, fmi3Status, (fmi3Instance instance))                            \
  X(fmi3GetIntervalDecimal, fmi3Status,                                                        \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],                        \
     size_t nValueReferences, fmi3Float64 intervals[], fmi3IntervalQualifier qualifiers[]))    \
  X(fmi3GetIntervalFraction, fmi3Status,                                                       \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],                        \
     size_t nValueReferences, fmi3UInt64 counters[], fmi3UInt64 resolutions[],                 \
     fmi3IntervalQualifier qualifiers[]))                                                      \
  X(fmi3GetShiftDecimal, fmi3Status,                                                           \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],                        \
     size_t nValueReferences, fmi3Float64 shifts[]))                                           \
  X(fmi3GetShiftFraction, fmi3Status,                                                          \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],                        \
     size_t nValueReferences, fmi3UInt64 counters[], fmi3UInt64 resolutions[]))                \
  X(fmi3SetIntervalDecimal, fmi3Status,                                                        \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],                        \
     size_t nValueReferences, const fmi3Float64 intervals[]))                                  \
  X(fmi3SetIntervalFraction, fmi3Status,                                                       \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],                        \
     size_t nValueReferences, const fmi3UInt64 counters[], const fmi3UInt64 resolutions[]))    \
  X(fmi3SetShiftDecimal, fmi3Status,                                                           \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],                        \
     size_t nValueReferences, const fmi3Float64 shifts[]))                                     \
  X(fmi3SetShiftFraction, fmi3Status,                                                          \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],                        \
     size_t nValueReferences, const fmi3UInt64 counters[], const fmi3UInt64 resolutions[]))    \
  X(fmi3EvaluateDiscreteStates, fmi3Status, (fmi3Instance instance))                           \
  X(fmi3UpdateDiscreteStates, fmi3Status,                                                      \
    (fmi3Instance instance, fmi3Boolean * discreteStatesNeedUpdate,                            \
     fmi3Boolean * terminateSimulation, fmi3Boolean * nominalsOfContinuousStatesChanged,       \
     fmi3Boolean * valuesOfContinuousStatesChanged, fmi3Boolean * nextEventTimeDefined,        \
     fmi3Float64 * nextEventTime))                                                             \
  X(fmi3EnterContinuousTimeMode, fmi3Status, (fmi3Instance instance))                          \
  X(fmi3CompletedIntegratorStep, fmi3Status,                                                   \
    (fmi3Instance instance, fmi3Boolean noSetFMUStatePriorToCurrentPoint,                      \
     fmi3Boolean * enterEventMode, fmi3Boolean * terminateSimulation))                         \
  X(fmi3SetTime, fmi3Status, (fmi3Instance instance, fmi3Float64 time))                        \
  X(fmi3SetContinuousStates, fmi3Status,                                                       \
    (fmi3Instance instance, const fmi3Float64 continuousStates[], size_t nContinuousStates))   \
  X(fmi3GetContinuousStateDerivatives, fmi3Status,                                             \
    (fmi3Instance instance, fmi3Float64 derivatives[], size_t nContinuousStates))              \
  X(fmi3GetEventIndicators, fmi3Status,                                                        \
    (fmi3Instance instance, fmi3Float64 eventIndicators[], size_t nEventIndicators))           \
  X(fmi3GetContinuousStates, fmi3Status,                                                       \
    (fmi3Instance instance, fmi3Float64 continuousStates[], size_t nContinuousStates))         \
  X(fmi3GetNominalsOfContinuousStates, fmi3Status,                                             \
    (fmi3Instance instance, fmi3Float64 nominals[], size_t nContinuousStates))                 \
  X(fmi3GetNumberOfEventIndicators, fmi3Status,                                                \
    (fmi3Instance instance, size_t * nEventIndicators))                                        \
  X(fmi3GetNumberOfContinuousStates, fmi3Status,                                               \
    (fmi3Instance instance, size_t * nContinuousStates))                                       \
  X(fmi3GetOutputDerivatives, fmi3Status,                                                      \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],                        \
     size_t nValueReferences, const fmi3Int32 orders[], fmi3Float64 values[], size_t nValues)) \
  X(fmi3ActivateModelPartition, fmi3Status,                                                    \
    (fmi3Instance instance, fmi3ValueReference clockReference, fmi3Float64 activationTime))
// clang-format on

#define TARVELO_FMI3_DECLARE(name, result, parameters) typedef result(*name##Function) parameters;
// Expands the core and unsupported lists into pointer types named after each function with
// Function appended. X(fmi3EnterStepMode, fmi3Status, (fmi3Instance instance)) becomes typedef
// fmi3Status (*fmi3EnterStepModeFunction)(fmi3Instance instance);. The value accessors are
// declared next from the type list instead, two per entry, so the twelve entries yield twenty-four
// types. X(Float64, fmi3Float64) gives fmi3GetFloat64Function and fmi3SetFloat64Function, with the
// setter's array const. Each accessor also takes nValues, because one value reference can name an
// array variable holding several values.
TARVELO_FMI3_CORE_FUNCTIONS(TARVELO_FMI3_DECLARE)
TARVELO_FMI3_UNSUPPORTED_FUNCTIONS(TARVELO_FMI3_DECLARE)
#undef TARVELO_FMI3_DECLARE

#define TARVELO_FMI3_DECLARE_VALUE_ACCESS(Name, Type)                                             \
  typedef fmi3Status (*fmi3Get##Name##Function)(                                                  \
      fmi3Instance instance, const fmi3ValueReference valueReferences[], size_t nValueReferences, \
      Type values[], size_t nValues);                                                             \
  typedef fmi3Status (*fmi3Set##Name##Function)(                                                  \
      fmi3Instance instance, const fmi3ValueReference valueReferences[], size_t nValueReferences, \
      const Type values[], size_t nValues);
TARVELO_FMI3_VALUE_TYPES(TARVELO_FMI3_DECLARE_VALUE_ACCESS)
#undef TARVELO_FMI3_DECLARE_VALUE_ACCESS

#ifdef __cplusplus
}
#endif

// NOLINTEND(readability-identifier-naming)

#endif  // TARVELO_FMI_FMI3_INTERFACE_H

// Calls both adapters handle alike, without their versions' types and
// status values: each returns false with the reason in *why; the adapter
// logs it and returns its error status.
#ifndef TARVELO_FMI_FMU_CALLS_H
#define TARVELO_FMI_FMU_CALLS_H

#include <cstddef>
#include <cstdint>

#include "fmu_core.h"

namespace tarvelo::fmi {

enum LogCategory { LOG_ERROR, LOG_WARNING, LOG_EVENTS, LOG_CATEGORY_COUNT };
constexpr const char *kLogCategoryNames[LOG_CATEGORY_COUNT] = {"logStatusError", "logStatusWarning",
                                                               "logEvents"};

// With no categories listed every one follows `on`; else `on` switches on
// only the listed ones and off switches the listed ones off. Unknown names
// change nothing.
bool SetLogCategories(bool categoryOn[LOG_CATEGORY_COUNT], bool on, size_t nCategories,
                      const char *const categories[], Message *why);

// Reads time, inputs, outputs and parameters; `typeName` names the
// version's real type in the message about an unknown reference.
bool GetRealValues(const FmuCore &core, const uint32_t references[], size_t count, double values[],
                   const char *typeName, Message *why);

// What a real write may change in the adapter's present state.
struct RealWriteRules {
  bool inputsOpen;       // inputs may be set (else they wait for initialization mode)
  bool parametersOpen;   // parameters may be set (else initialization has ended)
  bool outputsByName;    // a refused output is named, else given by its value reference
  const char *typeName;  // the version's real type, for an unknown reference
};

// Checks every value before it stores any: a refused call changes nothing.
bool SetRealValues(FmuCore &core, const uint32_t references[], size_t count, const double values[],
                   const RealWriteRules &rules, Message *why);

// The message for a value reference no variable of the type has.
bool UnknownReferenceReason(uint32_t reference, const char *typeName, Message *why);

}  // namespace tarvelo::fmi

#endif  // TARVELO_FMI_FMU_CALLS_H

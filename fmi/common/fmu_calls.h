// Calls both adapters handle alike, without their versions' types and
// status values: each returns false with the reason in *why; the adapter
// logs it and returns its error status.
#ifndef TARVELO_FMI_FMU_CALLS_H
#define TARVELO_FMI_FMU_CALLS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fmu_core.h"
#include "model_variables.h"

namespace tarvelo::fmi {

enum LogCategory { LOG_ERROR, LOG_WARNING, LOG_EVENTS, LOG_CATEGORY_COUNT };
constexpr const char *kLogCategoryNames[LOG_CATEGORY_COUNT] = {"logStatusError", "logStatusWarning",
                                                               "logEvents"};

// With no categories listed every one follows `on`; else `on` switches on
// only the listed ones and off switches the listed ones off. Unknown names
// change nothing.
bool SetLogCategories(bool categoryOn[LOG_CATEGORY_COUNT], bool on, size_t nCategories,
                      const char *const categories[], Message *why);

// True when the references are the N of a vector, in order from `first`:
// the way an importer sets the inputs, and reads the outputs, of every
// step, served by one pass over the references and one copy.
template <uint32_t N>
bool IsWholeVector(const uint32_t references[], size_t count, uint32_t first) {
  if (count != N) return false;
  uint32_t mismatch = 0;
  for (uint32_t k = 0; k < N; ++k) mismatch |= references[k] ^ (first + k);
  return mismatch == 0;
}

// Reads time, inputs, outputs and parameters; `typeName` names the
// version's real type in the message about an unknown reference.
bool GetRealValuesOneByOne(const FmuCore &core, const uint32_t references[], size_t count,
                           double values[], const char *typeName, Message *why);
inline bool GetRealValues(const FmuCore &core, const uint32_t references[], size_t count,
                          double values[], const char *typeName, Message *why) {
  if (IsWholeVector<TARVELO_OUTPUT_COUNT>(references, count, kFirstOutputReference)) {
    std::memcpy(values, core.outputs, sizeof core.outputs);
    return true;
  }
  return GetRealValuesOneByOne(core, references, count, values, typeName, why);
}

// What a real write may change in the adapter's present state.
struct RealWriteRules {
  bool inputsOpen;       // inputs may be set (else they wait for initialization mode)
  bool parametersOpen;   // parameters may be set (else initialization has ended)
  bool outputsByName;    // a refused output is named, else given by its value reference
  const char *typeName;  // the version's real type, for an unknown reference
};

// Checks every value before it stores any: a refused call changes nothing.
bool SetRealValuesOneByOne(FmuCore &core, const uint32_t references[], size_t count,
                           const double values[], const RealWriteRules &rules, Message *why);
inline bool SetRealValues(FmuCore &core, const uint32_t references[], size_t count,
                          const double values[], const RealWriteRules &rules, Message *why) {
  if (rules.inputsOpen &&
      IsWholeVector<TARVELO_INPUT_COUNT>(references, count, kFirstInputReference)) {
    std::memcpy(core.inputs, values, sizeof core.inputs);
    return true;
  }
  return SetRealValuesOneByOne(core, references, count, values, rules, why);
}

// The message for a value reference no variable of the type has.
bool UnknownReferenceReason(uint32_t reference, const char *typeName, Message *why);

}  // namespace tarvelo::fmi

#endif  // TARVELO_FMI_FMU_CALLS_H

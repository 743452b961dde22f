#include "fmu_calls.h"

#include <cstdio>
#include <cstring>

#include "model_variables.h"
#include "tarvelo/parameters.h"
#include "tarvelo/signals.h"

namespace tarvelo::fmi {

bool SetLogCategories(bool categoryOn[LOG_CATEGORY_COUNT], bool on, size_t nCategories,
                      const char *const categories[], Message *why) {
  if (nCategories == 0) {
    for (int n = 0; n < LOG_CATEGORY_COUNT; ++n) categoryOn[n] = on;
    return true;
  }
  if (categories == nullptr) {
    std::snprintf(why->text, sizeof why->text, "null category array");
    return false;
  }
  bool chosen[LOG_CATEGORY_COUNT] = {};
  for (size_t k = 0; k < nCategories; ++k) {
    int found = -1;
    for (int n = 0; n < LOG_CATEGORY_COUNT; ++n)
      if (categories[k] != nullptr && std::strcmp(categories[k], kLogCategoryNames[n]) == 0)
        found = n;
    if (found < 0) {
      std::snprintf(why->text, sizeof why->text, "unknown log category '%.80s'",
                    categories[k] != nullptr ? categories[k] : "(null)");
      return false;
    }
    chosen[found] = true;
  }
  for (int n = 0; n < LOG_CATEGORY_COUNT; ++n) {
    if (on)
      categoryOn[n] = chosen[n];
    else if (chosen[n])
      categoryOn[n] = false;
  }
  return true;
}

bool GetRealValuesOneByOne(const FmuCore &core, const uint32_t references[], size_t count,
                           double values[], const char *typeName, Message *why) {
  for (size_t k = 0; k < count; ++k) {
    const Variable v = FindVariable(references[k]);
    switch (v.kind) {
      case VariableKind::TIME: values[k] = CoreTime(core); break;
      case VariableKind::INPUT: values[k] = core.inputs[v.element]; break;
      case VariableKind::OUTPUT: values[k] = core.outputs[v.element]; break;
      case VariableKind::PARAMETER: values[k] = core.parameters[v.element]; break;
      default: return UnknownReferenceReason(references[k], typeName, why);
    }
  }
  return true;
}

bool SetRealValuesOneByOne(FmuCore &core, const uint32_t references[], size_t count,
                           const double values[], const RealWriteRules &rules, Message *why) {
  for (size_t k = 0; k < count; ++k) {
    const Variable v = FindVariable(references[k]);
    switch (v.kind) {
      case VariableKind::INPUT:
        if (!rules.inputsOpen) {
          std::snprintf(why->text, sizeof why->text,
                        "input %s is set in initialization mode or later, not before",
                        tarvelo::kInputSignals[v.element].name);
          return false;
        }
        break;
      case VariableKind::PARAMETER:
        if (!rules.parametersOpen) {
          std::snprintf(why->text, sizeof why->text,
                        "parameter %s is fixed: it can only be set before initialization ends",
                        tarvelo::kParameters[v.element].name);
          return false;
        }
        if (!CheckParameter(v.element, values[k], why)) return false;
        break;
      case VariableKind::TIME:
        std::snprintf(why->text, sizeof why->text, "time (value reference 0) cannot be set");
        return false;
      case VariableKind::OUTPUT:
        if (rules.outputsByName) {
          std::snprintf(why->text, sizeof why->text, "output %s cannot be set",
                        tarvelo::kOutputSignals[v.element].name);
        } else {
          std::snprintf(why->text, sizeof why->text, "output (value reference %u) cannot be set",
                        references[k]);
        }
        return false;
      default: return UnknownReferenceReason(references[k], rules.typeName, why);
    }
  }
  for (size_t k = 0; k < count; ++k) {
    const Variable v = FindVariable(references[k]);
    if (v.kind == VariableKind::INPUT)
      core.inputs[v.element] = values[k];
    else
      core.parameters[v.element] = values[k];
  }
  return true;
}

bool UnknownReferenceReason(uint32_t reference, const char *typeName, Message *why) {
  std::snprintf(why->text, sizeof why->text, "no %s variable has value reference %u", typeName,
                reference);
  return false;
}

}  // namespace tarvelo::fmi

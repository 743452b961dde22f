// The values every controller instance of a process shares. A test that
// compares two runs in one process, or that must not depend on what ran
// before it, puts them back to their load values first.
#ifndef TARVELO_TESTS_SUPPORT_PROCESS_STATE_H
#define TARVELO_TESTS_SUPPORT_PROCESS_STATE_H

#include "shared/process_wide_values.h"

namespace tarvelo::testing {

inline void ResetProcessWideValues() { processWideValues = kProcessWideLoadValues; }

}  // namespace tarvelo::testing

#endif

// A run stops at the first step whose record holds a value that is not a
// finite number (a plant pushed beyond what its model can solve, a
// controller output gone wrong): the summary of such a run would measure
// nothing ("0 A peak") and say so with confidence.
#ifndef TARVELO_SIM_RUN_FINITE_RECORD_H
#define TARVELO_SIM_RUN_FINITE_RECORD_H

#include <string>

#include "record/step_record.h"

namespace tarvelo::sim {

// The first column of the record catalogue whose value at this step is not
// finite, with the value and its likely cause.
struct NonFiniteValue {
  std::string column;
  double value = 0.0;
  std::string cause;
};

// Whether the step's record is finite; if not, the first column that is not
// goes to *found. The plant's signals and the controller's inputs and
// outputs are looked at on every step; every column of the catalogue only
// when everyColumn is set (on the steps a record row is taken).
bool RecordIsFinite(const StepRecord &step, bool everyColumn, NonFiniteValue *found);

// One line: the step's time, the column, the value and the cause.
std::string NonFiniteMessage(double time, const NonFiniteValue &found);

}  // namespace tarvelo::sim

#endif

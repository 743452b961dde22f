// The signals a run can record, named once: CSV headers, COMTRADE channels,
// plots and `--list-signals` all read this catalogue.
#ifndef TARVELO_SIM_RECORD_RECORD_COLUMNS_H
#define TARVELO_SIM_RECORD_RECORD_COLUMNS_H

#include <functional>
#include <string>
#include <vector>

#include "record/step_record.h"

namespace tarvelo::sim {

struct RecordColumn {
  std::string name;  // snake_case
  std::string unit;  // "1" if none
  std::string description;
  bool digital;  // 0/1 flag (a COMTRADE status channel)
  std::function<double(const StepRecord &)> value;
  std::string label =
      {};  // short, for plot legends, with its unit: "filter inductor current a [A]"
};

const std::vector<RecordColumn> &RecordCatalogue();
// By name; a column's former name finds it too (CurrentColumnName).
const RecordColumn *FindRecordColumn(const std::string &name);
// The present name of a column that was renamed (active_power ->
// breaker_active_power, reactive_power -> breaker_reactive_power), else
// `name` itself.
const std::string &CurrentColumnName(const std::string &name);

// Name, unit and legend label of every column, tab-separated, one a line:
// the plot script reads it beside the record.
std::string RecordLabelFile();

// The per-unit base of a column in its own unit, from the plant's ratings
// (690 V, 1725 kVA, 50 Hz): phase peak for instantaneous voltages and
// currents, RMS for RMS values, 2500 A for the controller's dq amperes.
// 0 for a column without one (already per unit, a flag, the DC link).
double PerUnitBase(const RecordColumn &column);

// The columns a scenario asks for (every column when the list is empty).
std::vector<const RecordColumn *> SelectColumns(const std::vector<std::string> &names);

}  // namespace tarvelo::sim

#endif

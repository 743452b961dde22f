// A run's results as one JSON document: the recorded columns with their
// units, the summary (every field of RunSummary, with its unit), the
// criteria and the outcome. The simulation worker sends it to the Python
// package, which reads it with the json module.
#ifndef TARVELO_PYTHON_RUN_REPORT_H
#define TARVELO_PYTHON_RUN_REPORT_H

#include <string>
#include <vector>

#include "record/record_columns.h"
#include "run/check_criteria.h"
#include "run/run_summary.h"

namespace tarvelo::python {

struct RunReport {
  std::vector<const sim::RecordColumn *> columns;
  long rows = 0;
  long steps = 0;
  double wallSeconds = 0.0;
  sim::RunSummary summary;
  std::vector<sim::CriterionResult> criteria;
  std::string outcome;
  std::string codeVerdicts;  // one verdict per grid code (CodeVerdictsJson), or empty
};

// Written with report/json_text.h: a number that is not finite is null.
std::string RunReportJson(const RunReport &report);

}  // namespace tarvelo::python

#endif

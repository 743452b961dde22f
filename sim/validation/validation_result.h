// The comparison of simulated against measured quantities window by window:
// per window and quantity the mean error (simulated - measured), the mean
// absolute error and the maximum absolute error, in pu, each judged against
// its tolerance. A window shorter than one nominal cycle is not assessable;
// the whole is a pass only if something was judged and nothing failed.
#ifndef TARVELO_SIM_VALIDATION_VALIDATION_RESULT_H
#define TARVELO_SIM_VALIDATION_VALIDATION_RESULT_H

#include <array>
#include <string>
#include <vector>

#include "validation/quantity_series.h"
#include "validation/validation_tolerances.h"
#include "validation/validation_windows.h"

namespace tarvelo::sim {

enum class Verdict { PASS, FAIL, NOT_JUDGED, NOT_ASSESSABLE };
const char *VerdictText(Verdict verdict);  // "pass", "FAIL", "-", "not assessable"

struct ErrorMeasures {
  double me = 0.0;   // pu
  double mae = 0.0;  // pu
  double mxe = 0.0;  // pu
};

struct QuantityResult {
  ErrorMeasures errors;
  std::array<Verdict, 3> verdicts{};  // me, mae, mxe
};

struct WindowResult {
  ValidationWindow window;
  double from = 0.0;  // s, record time
  double to = 0.0;    // s
  bool assessable = false;
  std::array<QuantityResult, kQuantityCount> quantities;  // kQuantities order
};

struct ValidationResult {
  std::vector<WindowResult> windows;
  // The largest mean of the record's negative-sequence voltage over one of
  // its windows (pu); at kUnbalancedRecordVoltage or more the record is
  // unbalanced and the negative-sequence quantities are compared.
  double negativeVoltage = 0.0;
  bool unbalanced = false;
  double lowPassHz = 0.0;  // Hz, the filter both series passed; 0: none
  std::string note;        // from the window search
  Verdict overall = Verdict::NOT_ASSESSABLE;
};

ErrorMeasures MeasureErrors(const std::vector<double> &simulated,
                            const std::vector<double> &measured, long from, long to);

// `simulated` and `measured` on the same time base (sample n at n x step of
// the record); the meter's first cycle is left out.
ValidationResult CompareSeries(const QuantitySeries &measured, const QuantitySeries &simulated,
                               const ValidationTolerances &tolerances, double nominalFrequency);

// A table for the console: window, quantity, ME, MAE, MXE with verdicts.
std::string FormatValidationTable(const ValidationResult &result,
                                  const ValidationTolerances &tolerances);
// The same as JSON.
std::string ValidationJson(const ValidationResult &result, const ValidationTolerances &tolerances,
                           const std::string &record);
// The quantities a result compares: the negative-sequence ones only for an
// unbalanced record.
bool Compared(const ValidationResult &result, Quantity quantity);

// What failed, one line each ("fault_steady reactive_current MAE 0.31 pu > 0.07 pu").
std::vector<std::string> FailureLines(const ValidationResult &result,
                                      const ValidationTolerances &tolerances);

}  // namespace tarvelo::sim

#endif

#include "validation/validation_result.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/json_text.h"

namespace tarvelo::sim {
namespace {

constexpr std::array<const char *, 3> kMeasureNames{"ME", "MAE", "MXE"};

double Limit(const ErrorTolerance &t, int measure) {
  return measure == 0 ? t.me : measure == 1 ? t.mae : t.mxe;
}

double Value(const ErrorMeasures &e, int measure) {
  return measure == 0 ? e.me : measure == 1 ? e.mae : e.mxe;
}

const ErrorTolerance &ToleranceOf(const ValidationTolerances &t, const WindowResult &w,
                                  std::size_t q) {
  return w.window.transient ? t.transient[q] : t.steady[q];
}

}  // namespace

const char *VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::PASS: return "pass";
    case Verdict::FAIL: return "FAIL";
    case Verdict::NOT_JUDGED: return "-";
    case Verdict::NOT_ASSESSABLE: return "not assessable";
  }
  return "";
}

ErrorMeasures MeasureErrors(const std::vector<double> &simulated,
                            const std::vector<double> &measured, long from, long to) {
  ErrorMeasures e;
  double sum = 0.0, sumAbs = 0.0;
  for (long n = from; n < to; ++n) {
    const double d = simulated[static_cast<std::size_t>(n)] - measured[static_cast<std::size_t>(n)];
    sum += d;
    sumAbs += std::abs(d);
    e.mxe = std::max(e.mxe, std::abs(d));
  }
  const double count = static_cast<double>(to - from);
  e.me = sum / count;
  e.mae = sumAbs / count;
  return e;
}

bool Compared(const ValidationResult &result, Quantity quantity) {
  return result.unbalanced || !IsNegativeSequence(quantity);
}

ValidationResult CompareSeries(const QuantitySeries &measured, const QuantitySeries &simulated,
                               const ValidationTolerances &tolerances, double nominalFrequency) {
  ValidationResult result;
  const long cycle = std::lround(1.0 / nominalFrequency / measured.step);
  std::vector<double> voltage = measured.voltage;
  voltage.resize(std::min(measured.voltage.size(), simulated.voltage.size()));
  const std::vector<ValidationWindow> windows =
      FindWindows(voltage, measured.step, cycle, tolerances.windows, &result.note);
  // Mean over a window: a step of a balanced voltage shows the one-cycle
  // meter a negative sequence for one cycle, which is not unbalance.
  for (const ValidationWindow &window : windows) {
    const long to = std::min(window.to, static_cast<long>(measured.negativeVoltage.size()));
    if (to <= window.from) continue;
    double sum = 0.0;
    for (long n = window.from; n < to; ++n)
      sum += measured.negativeVoltage[static_cast<std::size_t>(n)];
    result.negativeVoltage =
        std::max(result.negativeVoltage, sum / static_cast<double>(to - window.from));
  }
  result.unbalanced = result.negativeVoltage >= kUnbalancedRecordVoltage;
  bool judged = false, failed = false;
  for (const ValidationWindow &window : windows) {
    WindowResult w;
    w.window = window;
    w.from = static_cast<double>(window.from) * measured.step;
    w.to = static_cast<double>(window.to) * measured.step;
    w.assessable = window.to - window.from >= cycle;
    for (std::size_t q = 0; q < kQuantities.size(); ++q) {
      QuantityResult &r = w.quantities[q];
      if (!Compared(result, kQuantities[q])) {
        r.verdicts.fill(Verdict::NOT_JUDGED);
        continue;
      }
      if (!w.assessable) {
        r.verdicts.fill(Verdict::NOT_ASSESSABLE);
        continue;
      }
      r.errors = MeasureErrors(simulated.values[q], measured.values[q], window.from, window.to);
      for (int m = 0; m < 3; ++m) {
        const double limit = Limit(ToleranceOf(tolerances, w, q), m);
        if (limit < 0.0) {
          r.verdicts[static_cast<std::size_t>(m)] = Verdict::NOT_JUDGED;
          continue;
        }
        const bool pass = std::abs(Value(r.errors, m)) <= limit;
        r.verdicts[static_cast<std::size_t>(m)] = pass ? Verdict::PASS : Verdict::FAIL;
        judged = true;
        failed = failed || !pass;
      }
    }
    result.windows.push_back(w);
  }
  result.overall = failed ? Verdict::FAIL : judged ? Verdict::PASS : Verdict::NOT_ASSESSABLE;
  return result;
}

std::string FormatValidationTable(const ValidationResult &result,
                                  const ValidationTolerances &tolerances) {
  std::string text =
      "window                 from [s]  to [s]  quantity                   ME [pu]          "
      "MAE [pu]         MXE [pu]\n";
  char line[400];
  for (const WindowResult &w : result.windows) {
    for (std::size_t q = 0; q < kQuantities.size(); ++q) {
      if (!Compared(result, kQuantities[q])) continue;
      const QuantityResult &r = w.quantities[q];
      std::string cells;
      for (int m = 0; m < 3; ++m) {
        char cell[64];
        const Verdict v = r.verdicts[static_cast<std::size_t>(m)];
        if (v == Verdict::NOT_ASSESSABLE) {
          std::snprintf(cell, sizeof cell, "  %-15s", "not assessable");
        } else {
          const double limit = Limit(ToleranceOf(tolerances, w, q), m);
          char bound[24] = "";
          if (limit >= 0.0) std::snprintf(bound, sizeof bound, "/%.2f", limit);
          std::snprintf(cell, sizeof cell, "  %+7.4f%-5s %-4s", Value(r.errors, m), bound,
                        VerdictText(v));
        }
        cells += cell;
      }
      std::snprintf(line, sizeof line, "%-22s %8.4f %7.4f  %-25s%s\n",
                    q == 0 ? w.window.name.c_str() : "", w.from, w.to, QuantityName(kQuantities[q]),
                    cells.c_str());
      text += line;
    }
  }
  char unbalance[200];
  std::snprintf(unbalance, sizeof unbalance,
                "negative sequence: the record's voltage averages up to %.4f pu in a window, %s "
                "%.2f pu: %s\n",
                result.negativeVoltage, result.unbalanced ? "at least" : "below",
                kUnbalancedRecordVoltage,
                result.unbalanced ? "unbalanced, its negative-sequence currents are compared"
                                  : "balanced, negative-sequence currents not compared");
  text += unbalance;
  if (result.lowPassHz > 0.0) {
    char filter[160];
    std::snprintf(filter, sizeof filter,
                  "filter: measured and simulated quantities through a 2nd-order Butterworth "
                  "low-pass at %g Hz\n",
                  result.lowPassHz);
    text += filter;
  }
  if (!result.note.empty()) text += "note: " + result.note + "\n";
  text += "tolerances: " + tolerances.origin + " (" + tolerances.source + ")\n";
  text += std::string("verdict: ") +
          (result.overall == Verdict::PASS   ? "pass"
           : result.overall == Verdict::FAIL ? "FAIL"
                                             : "not assessable") +
          "\n";
  return text;
}

std::vector<std::string> FailureLines(const ValidationResult &result,
                                      const ValidationTolerances &tolerances) {
  std::vector<std::string> lines;
  for (const WindowResult &w : result.windows) {
    for (std::size_t q = 0; q < kQuantities.size(); ++q) {
      for (int m = 0; m < 3; ++m) {
        if (!Compared(result, kQuantities[q])) continue;
        if (w.quantities[q].verdicts[static_cast<std::size_t>(m)] != Verdict::FAIL) continue;
        char line[200];
        std::snprintf(line, sizeof line, "%s %s %s %.4f pu > %.4f pu", w.window.name.c_str(),
                      QuantityName(kQuantities[q]), kMeasureNames[static_cast<std::size_t>(m)],
                      std::abs(Value(w.quantities[q].errors, m)),
                      Limit(ToleranceOf(tolerances, w, q), m));
        lines.push_back(line);
      }
    }
  }
  return lines;
}

std::string ValidationJson(const ValidationResult &result, const ValidationTolerances &tolerances,
                           const std::string &record) {
  auto number = [](double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", v);
    return std::string(text);
  };
  std::string j =
      "{\n  \"record\": " + JsonString(record) +
      ",\n  \"tolerances\": " + JsonString(tolerances.origin) +
      ",\n  \"tolerance_source\": " + JsonString(tolerances.source) +
      ",\n  \"note\": " + JsonString(result.note) +
      ",\n  \"verdict\": " + JsonString(VerdictText(result.overall)) +
      ",\n  \"negative_sequence_voltage_max\": " + number(result.negativeVoltage) +
      ",\n  \"unbalanced\": " + (result.unbalanced ? "true" : "false") +
      ",\n  \"low_pass_hz\": " + (result.lowPassHz > 0.0 ? number(result.lowPassHz) : "null") +
      ",\n  \"units\": {\"from\": \"s\", \"to\": \"s\", \"me\": \"pu\", \"mae\": "
      "\"pu\", \"mxe\": \"pu\", \"negative_sequence_voltage_max\": \"pu\", \"low_pass_hz\": "
      "\"Hz\"},\n"
      "  \"windows\": [";
  for (std::size_t k = 0; k < result.windows.size(); ++k) {
    const WindowResult &w = result.windows[k];
    j += std::string(k ? "," : "") + "\n    {\"name\": " + JsonString(w.window.name) +
         ", \"from\": " + number(w.from) + ", \"to\": " + number(w.to) +
         ", \"transient\": " + (w.window.transient ? "true" : "false") +
         ", \"assessable\": " + (w.assessable ? "true" : "false") + ", \"quantities\": {";
    for (std::size_t q = 0; q < kQuantities.size(); ++q) {
      if (!Compared(result, kQuantities[q])) continue;
      const QuantityResult &r = w.quantities[q];
      j += std::string(q ? ", " : "") + "\"" + QuantityName(kQuantities[q]) + "\": {";
      for (int m = 0; m < 3; ++m) {
        const std::string name = m == 0 ? "me" : m == 1 ? "mae" : "mxe";
        const double limit = Limit(ToleranceOf(tolerances, w, q), m);
        j += std::string(m ? ", " : "") + "\"" + name +
             "\": " + (w.assessable ? number(Value(r.errors, m)) : "null") + ", \"" + name +
             "_tolerance\": " + (limit >= 0.0 ? number(limit) : "null") + ", \"" + name +
             "_verdict\": " + JsonString(VerdictText(r.verdicts[static_cast<std::size_t>(m)]));
      }
      j += "}";
    }
    j += "}}";
  }
  j += "\n  ]\n}\n";
  return j;
}

}  // namespace tarvelo::sim

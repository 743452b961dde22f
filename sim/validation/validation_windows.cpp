#include "validation/validation_windows.h"

#include <algorithm>
#include <cmath>

namespace tarvelo::sim {

std::vector<ValidationWindow> FindWindows(const std::vector<double> &voltage, double step,
                                          long firstValid, const WindowSettings &settings,
                                          std::string *note) {
  const long end = static_cast<long>(voltage.size());
  auto outside = [&](long n) {
    const double v = voltage[static_cast<std::size_t>(n)];
    return v < settings.dipThreshold || v > settings.swellThreshold;
  };
  note->clear();
  long start = firstValid;
  while (start < end && outside(start)) ++start;  // a record that opens in a fault
  long fault = start;
  while (fault < end && !outside(fault)) ++fault;
  std::vector<ValidationWindow> windows;
  auto add = [&](const char *name, long from, long to, bool transient) {
    if (to > from) windows.push_back({name, from, to, transient});
  };
  add("pre_fault", start, fault, false);
  if (fault >= end) {
    *note = "no fault found: the voltage stays within the band";
    return windows;
  }
  long clear = fault;
  while (clear < end && outside(clear)) ++clear;
  const long faultSteady = std::min(clear, fault + std::lround(settings.faultTransient / step));
  add("fault_transient", fault, faultSteady, true);
  add("fault_steady", faultSteady, clear, false);
  if (clear >= end) {
    *note = "the fault is not cleared within the record";
    return windows;
  }
  const long postSteady = std::min(end, clear + std::lround(settings.postFaultTransient / step));
  add("post_fault_transient", clear, postSteady, true);
  add("post_fault_steady", postSteady, end, false);
  return windows;
}

}  // namespace tarvelo::sim

// The windows a dip (or swell) recording is judged in, as IEC 61400-27-2
// divides it: pre-fault; fault, split into a transient and a quasi-steady
// window; post-fault, split likewise. The boundaries are found from the
// measured one-cycle positive-sequence voltage: the fault starts where it
// leaves [dip_threshold, swell_threshold] and is cleared where it comes back.
// The one-cycle value lags a step by a fraction of a cycle; the transient
// windows hold that.
#ifndef TARVELO_SIM_VALIDATION_VALIDATION_WINDOWS_H
#define TARVELO_SIM_VALIDATION_VALIDATION_WINDOWS_H

#include <string>
#include <vector>

namespace tarvelo::sim {

struct WindowSettings {
  double dipThreshold = 0.9;        // pu
  double swellThreshold = 1.1;      // pu
  double faultTransient = 0.14;     // s
  double postFaultTransient = 0.5;  // s
};

struct ValidationWindow {
  std::string name;  // pre_fault, fault_transient, fault_steady, post_fault_transient, ...
  long from = 0;     // first sample
  long to = 0;       // one past the last
  bool transient = false;
};

// `voltage` one value per `step` seconds; samples before `firstValid` (the
// meter's first whole cycle) belong to no window. `note` says what was not
// found (no fault, no clearance).
std::vector<ValidationWindow> FindWindows(const std::vector<double> &voltage, double step,
                                          long firstValid, const WindowSettings &settings,
                                          std::string *note);

}  // namespace tarvelo::sim

#endif

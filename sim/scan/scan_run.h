// The admittance scan in closed loop: the scenario runs to its operating
// point, where the process forks one process per frequency and axis; each
// adds a small voltage in series with the grid source, in the d or the q
// axis of a frame on the point of connection's voltage, while the
// controller steps as always, and measures the voltage and current there.
// The parent goes on without injection: its record is the baseline taken
// from each case's, so only the injection's response is left.
#ifndef TARVELO_SIM_SCAN_SCAN_RUN_H
#define TARVELO_SIM_SCAN_SCAN_RUN_H

#include <string>
#include <vector>

#include "run/closed_loop.h"
#include "scan/admittance.h"
#include "scan/scan_plan.h"
#include "scenario/scenario.h"

namespace tarvelo::sim {

struct ScanSettings {
  double at = -1.0;  // s, operating point; negative: the first event's start, else the end
  std::vector<ScanFrequency> frequencies;
  double amplitudeFraction = kDefaultInjectionFraction;  // of the phase peak voltage
  int jobs = 1;                                          // case processes at once
  // Tones injected at once by one case (GroupTones); 1: one frequency a case.
  // Each tone of a set of n gets amplitudeFraction / sqrt(n).
  int tonesPerCase = 1;
};

// The operating point, measured over the grid cycle before the injections
// start, in a frame whose d axis is the source's phase a.
struct OperatingPoint {
  double time = 0.0;                // s
  double gridFrequency = 0.0;       // Hz
  Complex voltage;                  // V, phase peak at the point of connection
  Complex current;                  // A, phase peak, exported
  double activePower = 0.0;         // W, exported
  double reactivePower = 0.0;       // var, delivered
  double injectionAmplitude = 0.0;  // V, phase peak in the dq frame
};

struct ScanPoint {
  double hz = 0.0;  // frame frequency
  Matrix2 dq;       // S, current into the converter over the voltage, frame on the voltage
  bool assessable = false;
  std::string note;  // why not, or what limits it
};

struct ScanResult {
  OperatingPoint operatingPoint;
  std::vector<ScanPoint> points;
};

// Runs the scan. False with a message when the scenario cannot give an
// operating point (converter not connected and modulating at `at`) or a
// process cannot be started; a case that fails is a point marked not
// assessable.
bool RunAdmittanceScan(const Scenario &scenario, const ControllerEntryPoints &controller,
                       const ScanSettings &settings, ScanResult *result, std::string *error);

// The operating point's instant for `settings.at` (see ScanSettings).
double ScanInstant(const Scenario &scenario, double at);

}  // namespace tarvelo::sim

#endif

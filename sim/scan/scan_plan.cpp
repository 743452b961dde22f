#include "scan/scan_plan.h"

#include <algorithm>
#include <cmath>

#include "scenario/scenario.h"

namespace tarvelo::sim {

namespace {
constexpr double kMaxScanHz = 8000.0;
}

bool PlanScanFrequencies(double fromHz, double toHz, int points, std::vector<ScanFrequency> *plan,
                         std::string *error) {
  plan->clear();
  if (!(fromHz > 0.0) || !(toHz >= fromHz) || toHz > kMaxScanHz) {
    *error = "the frequency range must run upwards from above 0 Hz to at most 8 kHz";
    return false;
  }
  if (points < 1 || (points == 1 && toHz != fromHz)) {
    *error = "a range needs at least 2 points (1 when --from equals --to)";
    return false;
  }
  const long unitSteps = std::lround(kScanWindowUnit / kControllerStep);
  for (int k = 0; k < points; ++k) {
    const double wanted =
        points == 1 ? fromHz
                    : fromHz * std::pow(toHz / fromHz, static_cast<double>(k) / (points - 1));
    const double seconds = std::max(kScanMinWindow, kScanMinCycles / wanted);
    const long units = static_cast<long>(std::ceil(seconds / kScanWindowUnit - 1e-9));
    ScanFrequency f;
    f.windowSteps = units * unitSteps;
    const double window = static_cast<double>(f.windowSteps) * kControllerStep;
    const double cycles = std::max(1.0, std::round(wanted * window));
    f.hz = cycles / window;
    const double lead = std::max(kScanMinLead, kScanLeadCycles / f.hz);
    f.leadSteps = std::lround(std::ceil(lead / kControllerStep));
    if (!plan->empty() && std::fabs(plan->back().hz - f.hz) < 1e-9 * f.hz) continue;
    plan->push_back(f);
  }
  return true;
}

}  // namespace tarvelo::sim

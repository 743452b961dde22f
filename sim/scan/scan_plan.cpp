#include "scan/scan_plan.h"

#include <algorithm>
#include <cmath>

#include "scenario/scenario.h"

namespace tarvelo::sim {

namespace {
constexpr double kMaxScanHz = 8000.0;
// The periods the controller repeats with: its fast task (300 us) and
// power task (1 ms) together every 3 ms, its slow task every 10 ms; a
// tone's response reappears about every multiple of their rates, m r - f
// and m r + f, within the scanned range.
constexpr double kTaskRates[] = {1.0 / 3e-3, 1.0 / 10e-3};
constexpr double kCollisionBins = 2.0;

constexpr int kGridMultiples = 6;

// Where a tone at `hz` may also show a response: about every multiple of
// the grid frequency up to the sixth (the dq frame's coupling at 2 f1, and
// what the sequence filters and the cycle-based tasks fold), f - k f1 and
// k f1 - f, and its aliases about the controller's task rates.
std::vector<double> Images(double hz, double gridHz) {
  std::vector<double> images;
  for (int k = 1; k <= kGridMultiples; ++k) {
    images.push_back(hz + k * gridHz);
    images.push_back(std::fabs(k * gridHz - hz));
  }
  for (double rate : kTaskRates) {
    for (double multiple = rate; multiple <= hz + kMaxScanHz + rate; multiple += rate) {
      images.push_back(multiple + hz);
      images.push_back(std::fabs(multiple - hz));
    }
  }
  return images;
}

bool Collide(const ScanFrequency &a, const ScanFrequency &b, double gridHz) {
  const double bin = 1.0 / (static_cast<double>(a.windowSteps) * kControllerStep);
  if (std::fabs(a.hz - b.hz) < kCollisionBins * bin) return true;
  for (double image : Images(a.hz, gridHz))
    if (std::fabs(image - b.hz) < kCollisionBins * bin) return true;
  for (double image : Images(b.hz, gridHz))
    if (std::fabs(image - a.hz) < kCollisionBins * bin) return true;
  return false;
}
}  // namespace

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

std::vector<std::vector<std::size_t>> GroupTones(const std::vector<ScanFrequency> &plan,
                                                 double gridHz, int maxTones) {
  std::vector<std::vector<std::size_t>> sets;
  const auto most = static_cast<std::size_t>(std::max(1, maxTones));
  for (std::size_t k = 0; k < plan.size(); ++k) {
    bool placed = false;
    for (std::vector<std::size_t> &set : sets) {
      const ScanFrequency &first = plan[set.front()];
      if (set.size() >= most || first.leadSteps != plan[k].leadSteps ||
          first.windowSteps != plan[k].windowSteps)
        continue;
      bool clash = false;
      for (std::size_t member : set) clash = clash || Collide(plan[member], plan[k], gridHz);
      if (clash) continue;
      set.push_back(k);
      placed = true;
      break;
    }
    if (!placed) sets.push_back({k});
  }
  return sets;
}

}  // namespace tarvelo::sim

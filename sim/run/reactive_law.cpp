#include "run/reactive_law.h"

namespace tarvelo::sim {
namespace {

constexpr double kCurrentBase = 2500.0;      // A
constexpr double kLowReferenceLevel = 0.85;  // pu
constexpr double kHighVoltageGain = 1.5;
constexpr double kCurrentCap = 3000.0;                  // A
constexpr double kMinimumShare = 0.019999999552965164;  // 0.02 held in single precision
// The fault reference is finally limited to 1.15 (single precision) x base.
constexpr double kCurrentLimit = 2500.0 * 1.149999976158142;

double Limit(double iq) {
  if (iq > kCurrentLimit) return kCurrentLimit;
  if (iq < -kCurrentLimit) return -kCurrentLimit;
  return iq;
}

}  // namespace

double ReactiveCurrentLaw(double u, double preFault, const std::array<double, 20> &parameters) {
  const double lowGain = parameters[12];
  const double minimum = lowGain * kCurrentBase * kMinimumShare;
  if (u < 1.0) {
    double iq = (u - kLowReferenceLevel) * lowGain * kCurrentBase + preFault;
    if (iq > -minimum) {
      iq = -minimum;
    } else if (iq < -kCurrentCap) {
      iq = -kCurrentCap;
    }
    return Limit(iq);
  }
  double iq = (u - parameters[19]) * kHighVoltageGain * kCurrentBase + preFault;
  if (iq > kCurrentCap) {
    iq = kCurrentCap;
  } else if (iq < minimum) {
    iq = minimum;
  }
  return Limit(iq);
}

}  // namespace tarvelo::sim

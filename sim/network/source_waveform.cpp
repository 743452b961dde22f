#include "source_waveform.h"

#include <cmath>

namespace tarvelo::sim {
namespace {
constexpr double kThird = 2.0943951023931957;  // 120 deg
}

std::array<double, 3> SourceVoltages(double peak, double angle, const SourceDistortion &d) {
  std::array<double, 3> v{};
  for (int k = 0; k < 3; ++k) {
    const double shift = kThird * k;
    double sum = std::cos(angle - shift);
    if (d.negativeSequence != 0.0)
      sum += d.negativeSequence * std::cos(angle + shift + d.negativeAngle);
    if (d.zeroSequence != 0.0) sum += d.zeroSequence * std::cos(angle + d.zeroAngle);
    for (const SourceHarmonic &h : d.harmonics)
      sum += h.magnitude * std::cos(h.order * (angle - shift) + h.angle);
    v[static_cast<std::size_t>(k)] = peak * sum;
  }
  return v;
}

const char *CheckDistortion(const SourceDistortion &d) {
  if (!(d.negativeSequence >= 0.0 && d.negativeSequence <= 1.0))
    return "negative-sequence voltage must be 0 to 1 pu";
  if (!(d.zeroSequence >= 0.0 && d.zeroSequence <= 1.0))
    return "zero-sequence voltage must be 0 to 1 pu";
  if (!std::isfinite(d.negativeAngle) || !std::isfinite(d.zeroAngle))
    return "a sequence angle must be a finite number";
  for (const SourceHarmonic &h : d.harmonics) {
    if (h.order < 2 || h.order > 50) return "a harmonic order must be 2 to 50";
    if (!(h.magnitude >= 0.0 && h.magnitude <= 1.0))
      return "a harmonic magnitude must be 0 to 1 pu of the fundamental";
    if (!std::isfinite(h.angle)) return "a harmonic angle must be a finite number";
  }
  return "";
}

}  // namespace tarvelo::sim

#include "validation/quantity_filter.h"

#include <cmath>
#include <cstdio>

namespace tarvelo::sim {

bool CheckLowPass(double cutoffHz, double step, std::string *error) {
  const double highest = kMaxLowPassFraction / step;
  if (std::isfinite(cutoffHz) && cutoffHz >= kMinLowPassHz && cutoffHz <= highest) return true;
  char text[160];
  std::snprintf(text, sizeof text, "low-pass cutoff %g Hz: from %g Hz to %g Hz", cutoffHz,
                kMinLowPassHz, highest);
  *error = text;
  return false;
}

void LowPass(std::vector<double> *values, double cutoffHz, double step, std::size_t first) {
  if (first >= values->size()) return;
  constexpr double kPi = 3.141592653589793;
  // H(s) = 1 / (s^2/w^2 + sqrt(2) s/w + 1) with s = (2/T)(z-1)/(z+1) and
  // w prewarped: k = tan(pi fc T).
  const double k = std::tan(kPi * cutoffHz * step);
  const double k2 = k * k;
  const double root2 = std::sqrt(2.0);
  const double norm = 1.0 / (1.0 + root2 * k + k2);
  const double b0 = k2 * norm, b1 = 2.0 * b0, b2 = b0;
  const double a1 = 2.0 * (k2 - 1.0) * norm;
  const double a2 = (1.0 - root2 * k + k2) * norm;
  // Direct form II transposed, at rest on the first value.
  const double start = (*values)[first];
  double z1 = start * (1.0 - b0);
  double z2 = start * (b2 - a2);
  for (std::size_t n = first; n < values->size(); ++n) {
    double &v = (*values)[n];
    const double x = v;
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    v = y;
  }
}

void LowPassQuantities(QuantitySeries *series, double cutoffHz, std::size_t first) {
  for (std::vector<double> &values : series->values)
    LowPass(&values, cutoffHz, series->step, first);
}

}  // namespace tarvelo::sim

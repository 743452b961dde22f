#include "measure/measurement.h"

#include <cmath>
#include <limits>

#include "measure/pll.h"
#include "numeric/conversions.h"

namespace tarvelo {
namespace {

// A finite voltage whose square (or whose sum with the window's) goes past
// the double range stops the sum at the largest double instead of an
// infinity: an infinite mean voltage would reach the ride-through's
// pre-fault filter, where infinity minus infinity keeps not a number for
// good. Every sum within the range is unchanged, and a voltage or sum that
// is already not finite adds as before.
double AddSquare(double sum, double voltage) {
  const double total = sum + voltage * voltage;
  if (std::isinf(total) && std::isfinite(sum) && std::isfinite(voltage)) {
    return std::numeric_limits<double>::max();
  }
  return total;
}

}  // namespace

void AccumulateLineStatistics(MeasurementBlock &m) {
  // 0.02 is 1/50: the reciprocal stays continuous at the floor.
  m.inverseDcLinkVoltage = (m.dcLinkVoltage > 50.0) ? 1.0 / m.dcLinkVoltage : 0.02;
  for (int k = 0; k < 3; ++k) {
    m.sumSquares[k] = AddSquare(m.sumSquares[k], m.gridLineVoltage[k]);
  }
  m.sampleCount += 1;
  if (m.sampleCount >= m.windowLength) {
    for (int k = 0; k < 3; ++k) {
      m.windowSumSquares[k] = m.sumSquares[k];
      m.sumSquares[k] = 0.0;
    }
    m.sampleCount = 0;
  }
}

void UpdateStatisticsWindow(MeasurementBlock &m, const PllBlock &pll) {
  double f = pll.frequency;
  if (f < 40.0 || f > 65.0) {
    f = 50.0;
  }
  // A frequency that is not a number passes the test above and gives the
  // hardware's integer indefinite here.
  m.windowLength = TruncateToInt32(WINDOW_RATE / f + 0.5);
  m.inverseWindowLength = 1.0 / static_cast<double>(m.windowLength);
}

void ComputeLineVoltageRms(MeasurementBlock &m) {
  for (int k = 0; k < 3; ++k) {
    m.lineVoltageRms[k] = std::sqrt(m.windowSumSquares[k] * m.inverseWindowLength);
  }
  // 0.3333333 as written, not one third; the sum starts with element 1.
  m.meanLineVoltageRms =
      (m.lineVoltageRms[1] + m.lineVoltageRms[0] + m.lineVoltageRms[2]) * 0.3333333;
  m.inverseMeanLineVoltageRms = 1.0 / m.meanLineVoltageRms;
}

}  // namespace tarvelo

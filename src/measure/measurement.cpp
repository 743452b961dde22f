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

// Below this DC-link voltage (V) the reciprocal is held at its value there,
// 1/50: it stays continuous at the floor and finite at 0.
constexpr double kDcLinkFloor = 50.0;
constexpr double kInverseDcLinkFloor = 0.02;  // 1/V
// A loop frequency outside this band (Hz) sizes the window as nominal.
constexpr double kWindowFrequencyMin = 40.0;
constexpr double kWindowFrequencyMax = 65.0;
constexpr double kNominalFrequency = 50.0;

}  // namespace

void AccumulateLineStatistics(MeasurementBlock &m) {
  m.inverseDcLinkVoltage =
      (m.dcLinkVoltage > kDcLinkFloor) ? 1.0 / m.dcLinkVoltage : kInverseDcLinkFloor;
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
  if (f < kWindowFrequencyMin || f > kWindowFrequencyMax) {
    f = kNominalFrequency;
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

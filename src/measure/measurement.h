// Scaled grid and converter measurements and the statistics taken over one
// (roughly) fundamental period of the grid voltage.
#ifndef TARVELO_MEASURE_MEASUREMENT_H
#define TARVELO_MEASURE_MEASUREMENT_H

#include <cstdint>

namespace tarvelo {

struct PllBlock;

struct MeasurementBlock {
  double gridLineVoltage[3];         // V, ab, bc, ca
  double converterLineVoltage[3];    // V, ab, bc, ca
  double converterCurrent[3];        // A, a, b, c
  double gridLineVoltageCopy[3];     // V, second copy for the grid-frame transforms
  double dcLinkVoltage;              // V
  double sumSquares[3];              // V^2, window in progress
  double windowSumSquares[3];        // V^2, last completed window
  double lineVoltageRms[3];          // V
  double meanLineVoltageRms;         // V
  double inverseMeanLineVoltageRms;  // 1/V, unguarded
  double inverseDcLinkVoltage;       // 1/V, 0.02 at or below 50 V
  int32_t sampleCount;               // fast-task samples in the window in progress
  int32_t windowLength;              // fast-task samples per window
  double inverseWindowLength;
};

// Samples per window are 3000 / f: a fixed rate, so with the 300 us fast task
// a window spans 0.9 of a grid period.
inline constexpr double WINDOW_RATE = 3000.0;

void AccumulateLineStatistics(MeasurementBlock &measurement);
void UpdateStatisticsWindow(MeasurementBlock &measurement, const PllBlock &pll);
void ComputeLineVoltageRms(MeasurementBlock &measurement);

}  // namespace tarvelo

#endif

// Phase-locked loop: grid angle and frequency from the grid line voltages.
#ifndef TARVELO_MEASURE_PLL_H
#define TARVELO_MEASURE_PLL_H

#include "numeric/primitives.h"

namespace tarvelo {

struct MeasurementBlock;

// One second-order recursive section; partial sums are held in float.
struct BiquadFilter {
  double x0, x1, x2;  // newest input, previous, the one before
  double y0, y1, y2;  // newest output, previous, the one before
  double b0, b1, b2;  // feed-forward on x0, x1, x2
  double a1, a2;      // feedback on y1, y2 (subtracted)
};

struct PllBlock {
  double theta;             // rad, in [0, TWO_PI_SINGLE)
  double frequency;         // Hz; the angle advances by it at the next update
  double nominalFrequency;  // Hz
  double sampleTime;        // s, update period the loop assumes
  double sinThetaShifted;   // sin(theta - 29.7 deg)
  double cosThetaShifted;   // cos(theta - 29.7 deg)
  double sinTheta;
  double cosTheta;
  PiController loopController;  // drives q of the positive sequence to 0
  BiquadFilter alphaBandPass;
  BiquadFilter alphaLowPass;
  BiquadFilter betaBandPass;
  BiquadFilter betaLowPass;
  ClarkeStage lineVoltageClarke;
  ParkStage loopPark;
};

// 2 pi rounded to single precision.
inline constexpr double TWO_PI_SINGLE = 6.2831854820251465;
// cos and sin of 29.7 degrees (not 30) in single precision.
inline constexpr double SHIFT_COS = 0.8686315417289734;
inline constexpr double SHIFT_SIN = 0.4954586625099182;

void InitPllBlock(PllBlock &pll);
double StepBiquad(BiquadFilter &filter, double x);
void UpdatePll(PllBlock &pll, const MeasurementBlock &measurement);

}  // namespace tarvelo

#endif

#include "measure/pll.h"

#include <cmath>
#include <limits>

#include "measure/measurement.h"
#include "numeric/trig.h"

namespace tarvelo {
namespace {

// The library's own correctly rounded sine and cosine make every build give
// the same bits. A verification build (never shipped) takes the C library's
// instead, to compare with runs that were made with it.
#ifdef TARVELO_C_LIBRARY_TRIGONOMETRY
double AngleSine(double x) { return std::sin(x); }
double AngleCosine(double x) { return std::cos(x); }
#else
double AngleSine(double x) { return Sine(x); }
double AngleCosine(double x) { return Cosine(x); }
#endif

// Bilinear band-pass and low-pass pair at 0.0003 s, damping 0.5, about 50 Hz;
// single-precision coefficients held in double.
constexpr float kBandPassB0 = 0.0449122f;
constexpr float kBandPassB2 = -0.0449122f;
constexpr float kLowPassB0 = 0.0021166492f;
constexpr float kLowPassB1 = 0.0042332984f;
constexpr float kPoleA1 = -1.901709f;
constexpr float kPoleA2 = 0.9101756f;

constexpr double kNominalFrequency = 50.0;  // Hz, the grid's
constexpr double kFastTaskPeriod = 0.0003;  // s: the loop runs in the fast task
// The loop controller drives q of the positive sequence to 0; its output is
// the frequency's deviation from nominal, Hz, within plus or minus
// kFrequencySwing. The gains are the defaults of pll_kp and pll_ki, which
// creation writes over them.
constexpr double kLoopErrorLimit = 10000.0;  // in the unit of q
constexpr double kLoopKp = 0.03;
constexpr double kLoopKi = 0.001;         // per run
constexpr double kFrequencySwing = 10.0;  // Hz

void SetCoefficients(BiquadFilter &filter, double b0, double b1, double b2) {
  filter.b0 = b0;
  filter.b1 = b1;
  filter.b2 = b2;
  filter.a1 = kPoleA1;
  filter.a2 = kPoleA2;
}

// A partial sum beyond the float range would round to an infinity, and the
// next sample's infinity minus infinity would leave not a number in the
// filter for good: one absurd sample would stop the loop for ever. Such a
// sum is held at the largest float instead. Every sum within the range
// rounds as before, and a value that is already not finite passes as it did.
double RoundPartialSum(double value) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  if (value > kLargest && value < std::numeric_limits<double>::infinity()) return kLargest;
  if (value < -kLargest && value > -std::numeric_limits<double>::infinity()) return -kLargest;
  return RoundToSingle(value);
}

}  // namespace

void InitPllBlock(PllBlock &pll) {
  pll = PllBlock{};
  pll.nominalFrequency = kNominalFrequency;
  pll.sampleTime = kFastTaskPeriod;
  SetPiController(pll.loopController, kLoopErrorLimit, kLoopKp, kLoopKi, kFrequencySwing);
  SetCoefficients(pll.alphaBandPass, kBandPassB0, 0.0, kBandPassB2);
  SetCoefficients(pll.betaBandPass, kBandPassB0, 0.0, kBandPassB2);
  SetCoefficients(pll.alphaLowPass, kLowPassB0, kLowPassB1, kLowPassB0);
  SetCoefficients(pll.betaLowPass, kLowPassB0, kLowPassB1, kLowPassB0);
}

double StepBiquad(BiquadFilter &f, double x) {
  // Every partial sum is rounded to float before the next term is added.
  f.x0 = x;
  double acc = RoundPartialSum(f.b0 * f.x0);
  acc = RoundPartialSum(acc + f.b1 * f.x1);
  acc = RoundPartialSum(acc + f.b2 * f.x2);
  f.x2 = f.x1;
  acc = RoundPartialSum(acc - f.a1 * f.y1);
  acc = RoundPartialSum(acc - f.a2 * f.y2);
  f.y2 = f.y1;
  f.y0 = acc;
  f.y1 = acc;
  f.x1 = f.x0;
  return acc;
}

void UpdatePll(PllBlock &pll, const MeasurementBlock &measurement) {
  ClarkeStage &clarke = pll.lineVoltageClarke;
  for (int k = 0; k < 3; ++k) {
    clarke.abc[k] = measurement.gridLineVoltage[k];
  }
  ForwardClarke(clarke);
  const double alpha = clarke.alphaBetaZero[0];
  const double beta = clarke.alphaBetaZero[1];
  StepBiquad(pll.alphaBandPass, alpha);
  StepBiquad(pll.alphaLowPass, alpha);
  StepBiquad(pll.betaBandPass, beta);
  StepBiquad(pll.betaLowPass, beta);

  // The angle moves by the frequency found at the previous update.
  pll.theta = pll.frequency * TWO_PI_SINGLE * pll.sampleTime + pll.theta;
  if (pll.theta >= TWO_PI_SINGLE) {
    pll.theta -= TWO_PI_SINGLE;
  } else if (pll.theta < 0.0) {
    pll.theta += TWO_PI_SINGLE;
  }
  // The library's own sine and cosine: the same bits from every build.
  pll.sinTheta = AngleSine(pll.theta);
  pll.cosTheta = AngleCosine(pll.theta);
  pll.sinThetaShifted = pll.sinTheta * SHIFT_COS - pll.cosTheta * SHIFT_SIN;
  pll.cosThetaShifted = pll.cosTheta * SHIFT_COS + pll.sinTheta * SHIFT_SIN;

  // Band-pass passes 50 Hz in phase, low-pass delivers it a quarter period
  // late: their combination keeps the positive sequence only.
  ParkStage &park = pll.loopPark;
  park.alphaBetaZero[0] = (pll.alphaBandPass.y0 - pll.betaLowPass.y0) * 0.5;
  park.alphaBetaZero[1] = (pll.betaBandPass.y0 + pll.alphaLowPass.y0) * 0.5;
  park.alphaBetaZero[2] = 0.0;
  park.sinAngle = pll.sinTheta;
  park.cosAngle = pll.cosTheta;
  ForwardPark(park);

  pll.loopController.reference = park.dqZero[1];
  pll.loopController.feedback = 0.0;
  RunPiController(pll.loopController);
  pll.frequency = pll.loopController.output + pll.nominalFrequency;
}

}  // namespace tarvelo

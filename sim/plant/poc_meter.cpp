#include "poc_meter.h"

#include <cmath>

namespace tarvelo::sim {
namespace {

using Complex = std::complex<double>;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr double kLargestOffset = 5.0;  // Hz off nominal that a steady phasor may turn at
constexpr int kReadingSamples = 20;     // samples between frequency readings (1 ms at 50 us)

// The product written out: std::complex's also checks for infinities, which
// costs more than the product on every sample.
Complex TimesConj(Complex a, Complex b) {  // a conj(b)
  return {a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag()};
}
double Magnitude(Complex a) { return std::sqrt(a.real() * a.real() + a.imag() * a.imag()); }

// An angle difference of two angles in [-pi, pi] brought into [-pi, pi].
double Wrap(double angle) {
  if (angle > kPi) return angle - kTwoPi;
  if (angle < -kPi) return angle + kTwoPi;
  return angle;
}

// Once per cycle each sum is taken again from its window, so that the
// rounding of the running updates cannot build up.
void Push(SlidingPhasor *p, const std::vector<Complex> &turns, std::size_t slot, double x,
          bool recompute) {
  const double old = p->window[slot];
  p->window[slot] = x;
  if (!recompute) {
    const double change = x - old;
    p->sum = {p->sum.real() + change * turns[slot].real(),
              p->sum.imag() + change * turns[slot].imag()};
    return;
  }
  Complex sum{};
  for (std::size_t m = 0; m < turns.size(); ++m) {
    sum = {sum.real() + p->window[m] * turns[m].real(),
           sum.imag() + p->window[m] * turns[m].imag()};
  }
  p->sum = sum;
}

void Push(SlidingSquares *p, std::size_t slot, double x, bool recompute) {
  const double old = p->window[slot];
  p->window[slot] = x;
  if (!recompute) {
    p->sum += x * x - old * old;
    return;
  }
  double sum = 0.0;
  for (double v : p->window) sum += v * v;
  p->sum = sum;
}

// Positive- and negative-sequence phasors from the alpha-beta phasors.
Complex Positive(const SlidingPhasor &alpha, const SlidingPhasor &beta, double scale) {
  return {scale * (alpha.sum.real() - beta.sum.imag()),
          scale * (alpha.sum.imag() + beta.sum.real())};
}
Complex Negative(const SlidingPhasor &alpha, const SlidingPhasor &beta, double scale) {
  return {scale * (alpha.sum.real() + beta.sum.imag()),
          scale * (alpha.sum.imag() - beta.sum.real())};
}

// Amplitude-invariant alpha-beta with multiplications for the divisions (a
// division costs several multiplications; this meter runs every sample).
AlphaBeta AlphaBetaOf(const Phases &x) {
  constexpr double kThird = 1.0 / 3.0;
  constexpr double kInverseSqrt3 = 0.5773502691896258;
  return {(2.0 * x[0] - x[1] - x[2]) * kThird, (x[1] - x[2]) * kInverseSqrt3};
}

// The slot of this sample in the windows, and the next one's; no division.
std::size_t NextSlot(PocMeter *meter) {
  const std::size_t slot = meter->slot;
  meter->slot = slot + 1 == static_cast<std::size_t>(meter->samplesPerCycle) ? 0 : slot + 1;
  ++meter->count;
  return slot;
}

void PushVoltage(PocMeter *meter, const Phases &voltage, std::size_t slot, bool recompute) {
  const AlphaBeta v = AlphaBetaOf(voltage);
  Push(&meter->voltageAlpha, meter->turns, slot, v.alpha, recompute);
  Push(&meter->voltageBeta, meter->turns, slot, v.beta, recompute);
}

void PushLineVoltages(PocMeter *meter, const Phases &voltage, std::size_t slot, bool recompute) {
  for (int k = 0; k < 3; ++k) {
    const double line = voltage[k] - voltage[(k + 1) % 3];
    Push(&meter->lineVoltageSquares[k], slot, line, recompute);
    meter->now.lineVoltageMeanSquare[k] =
        std::max(meter->lineVoltageSquares[k].sum, 0.0) * meter->inverseSamples;
  }
}

}  // namespace

bool StartPocMeter(PocMeter *meter, const PocRatings &ratings) {
  const double perCycle = 1.0 / (ratings.frequency * ratings.sampleTime);
  const long n = std::lround(perCycle);
  if (n < 8 || std::fabs(perCycle - static_cast<double>(n)) > 1e-6 * perCycle) return false;
  *meter = PocMeter{};
  meter->ratings = ratings;
  meter->samplesPerCycle = static_cast<int>(n);
  meter->voltageBase = ratings.lineVoltage * std::sqrt(2.0 / 3.0);
  meter->currentBase = ratings.ratedPower / (std::sqrt(3.0) * ratings.lineVoltage) * std::sqrt(2.0);
  meter->inverseVoltageBase = 1.0 / meter->voltageBase;
  meter->inverseCurrentBase = 1.0 / meter->currentBase;
  meter->inverseSamples = 1.0 / static_cast<double>(n);
  meter->turns.resize(static_cast<std::size_t>(n));
  meter->nominalAngles.resize(static_cast<std::size_t>(n));
  for (long m = 0; m < n; ++m) {
    meter->turns[static_cast<std::size_t>(m)] = std::polar(1.0, -kTwoPi * m / n);
    meter->nominalAngles[static_cast<std::size_t>(m)] = std::remainder(kTwoPi * m / n, kTwoPi);
  }
  const std::size_t size = static_cast<std::size_t>(n);
  for (SlidingPhasor *p :
       {&meter->voltageAlpha, &meter->voltageBeta, &meter->currentAlpha, &meter->currentBeta}) {
    p->window.assign(size, 0.0);
  }
  for (int k = 0; k < 3; ++k) {
    meter->voltageSquares[k].window.assign(size, 0.0);
    meter->currentSquares[k].window.assign(size, 0.0);
    meter->lineVoltageSquares[k].window.assign(size, 0.0);
  }
  meter->voltagePhasors.assign(size, Complex{});
  // A reading is published where the one a cycle before was taken.
  meter->readingSamples = n % kReadingSamples == 0 ? kReadingSamples : 1;
  meter->largestTurnSine = std::sin(kTwoPi * kLargestOffset * ratings.sampleTime);
  meter->voltageMagnitudes.assign(size, 0.0);
  meter->readings.assign(size, ratings.frequency);
  meter->now.frequency = ratings.frequency;
  return true;
}

void UpdatePocMeterVoltage(PocMeter *meter, const Phases &voltage) {
  const std::size_t slot = NextSlot(meter);
  PushVoltage(meter, voltage, slot, slot + 1 == static_cast<std::size_t>(meter->samplesPerCycle));
  meter->now.valid = meter->count >= meter->samplesPerCycle;
}

double PositiveSequenceAngle(const PocMeter &meter) {
  if (meter.count == 0) return 0.0;
  const Complex v = Positive(meter.voltageAlpha, meter.voltageBeta, 1.0);
  const std::size_t last = meter.slot == 0 ? meter.nominalAngles.size() - 1 : meter.slot - 1;
  return Wrap(meter.nominalAngles[last] + std::atan2(v.imag(), v.real()));
}

void UpdatePocMeter(PocMeter *meter, const Phases &voltage, const Phases &current) {
  const int n = meter->samplesPerCycle;
  const long index = meter->count;
  const std::size_t slot = NextSlot(meter);
  const bool recompute = slot + 1 == static_cast<std::size_t>(n);
  PushVoltage(meter, voltage, slot, recompute);
  const AlphaBeta i = AlphaBetaOf(current);
  Push(&meter->currentAlpha, meter->turns, slot, i.alpha, recompute);
  Push(&meter->currentBeta, meter->turns, slot, i.beta, recompute);
  PocQuantities &q = meter->now;
  for (int k = 0; k < 3; ++k) {
    Push(&meter->voltageSquares[k], slot, voltage[k], recompute);
    Push(&meter->currentSquares[k], slot, current[k], recompute);
    q.voltageMeanSquare[k] = std::max(meter->voltageSquares[k].sum, 0.0) * meter->inverseSamples;
    q.currentMeanSquare[k] = std::max(meter->currentSquares[k].sum, 0.0) * meter->inverseSamples;
  }
  PushLineVoltages(meter, voltage, slot, recompute);
  q.valid = meter->count >= n;

  // 2/N for the DFT, 1/2 for the sequences.
  const double scale = meter->inverseSamples;
  q.voltagePos = Positive(meter->voltageAlpha, meter->voltageBeta, scale);
  q.voltageNeg = Negative(meter->voltageAlpha, meter->voltageBeta, scale);
  q.currentPos = Positive(meter->currentAlpha, meter->currentBeta, scale);
  q.currentNeg = Negative(meter->currentAlpha, meter->currentBeta, scale);
  const double magnitude = Magnitude(q.voltagePos);
  q.voltagePosPu = magnitude * meter->inverseVoltageBase;
  q.voltageNegPu = Magnitude(q.voltageNeg) * meter->inverseVoltageBase;
  q.currentPosPu = Magnitude(q.currentPos) * meter->inverseCurrentBase;
  q.currentNegPu = Magnitude(q.currentNeg) * meter->inverseCurrentBase;
  const Complex s = TimesConj(q.voltagePos, q.currentPos) + TimesConj(q.voltageNeg, q.currentNeg);
  q.activePower = 1.5 * s.real();
  q.reactivePower = 1.5 * s.imag();
  if (magnitude > 0.01 * meter->voltageBase) {
    // conj(I1) turned into V1's frame.
    const Complex aligned = TimesConj(q.voltagePos, q.currentPos);
    const double toPu = meter->inverseCurrentBase / magnitude;
    q.activeCurrentPu = aligned.real() * toPu;
    q.reactiveCurrentPu = aligned.imag() * toPu;
  } else {
    q.activeCurrentPu = q.reactiveCurrentPu = 0.0;
  }

  // Frequency from the positive-sequence phasor's turn over the last cycle.
  // A sample is unsteady where the voltage is too small to have an angle,
  // where its magnitude moved by more than 2 % over the cycle (a window a
  // voltage step passes through turns at a rate of its own), or where the
  // phasor turned faster than 5 Hz off nominal would turn it (a phase jump,
  // a switching transient): |Im(V1 conj V1')| > sin(largest turn) |V1| |V1'|.
  const Complex last = meter->lastVoltagePos;
  const Complex cycleAgo = meter->voltagePhasors[slot];  // written n samples ago
  const double magnitudeCycleAgo = meter->voltageMagnitudes[slot];
  meter->voltagePhasors[slot] = q.voltagePos;
  meter->voltageMagnitudes[slot] = q.voltagePosPu;
  meter->lastVoltagePos = q.voltagePos;
  const Complex stepTurn = TimesConj(q.voltagePos, last);
  const double limit = meter->largestTurnSine * magnitude * Magnitude(last);
  if (q.voltagePosPu <= 0.1 || !q.valid || stepTurn.real() <= 0.0 ||
      std::fabs(stepTurn.imag()) > limit ||
      std::fabs(q.voltagePosPu - magnitudeCycleAgo) > 0.02 * q.voltagePosPu) {
    meter->lastUnsteady = index;
  }
  // Readings every kReadingSamples samples; each is published a cycle late,
  // and only once that cycle has been steady too: an unsteady stretch shows
  // within a cycle of its start, so no reading taken while one was entering
  // the window gets out.
  // (With a window of a whole number of reading intervals the slot tells.)
  if (meter->readingSamples != 1 && slot % kReadingSamples != 0) return;
  const Complex cycleTurn = TimesConj(q.voltagePos, cycleAgo);
  const double reading = meter->ratings.frequency + std::atan2(cycleTurn.imag(), cycleTurn.real()) /
                                                        (kTwoPi * n * meter->ratings.sampleTime);
  const double readingCycleAgo = meter->readings[slot];
  meter->readings[slot] = reading;
  if (index - meter->lastUnsteady >= 2 * n) q.frequency = readingCycleAgo;
}

}  // namespace tarvelo::sim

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
void Push(SlidingPhasor *p, const std::vector<Complex> &turns, std::size_t slot, double x, bool recompute) {
  const double old = p->window[slot];
  p->window[slot] = x;
  if (!recompute) {
    const double change = x - old;
    p->sum = {p->sum.real() + change * turns[slot].real(), p->sum.imag() + change * turns[slot].imag()};
    return;
  }
  Complex sum{};
  for (std::size_t m = 0; m < turns.size(); ++m) {
    sum = {sum.real() + p->window[m] * turns[m].real(), sum.imag() + p->window[m] * turns[m].imag()};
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
  return {scale * (alpha.sum.real() - beta.sum.imag()), scale * (alpha.sum.imag() + beta.sum.real())};
}
Complex Negative(const SlidingPhasor &alpha, const SlidingPhasor &beta, double scale) {
  return {scale * (alpha.sum.real() + beta.sum.imag()), scale * (alpha.sum.imag() - beta.sum.real())};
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
  meter->slot = slot + 1 == static_cast<std::size_t>(meter->samples_per_cycle) ? 0 : slot + 1;
  ++meter->count;
  return slot;
}

void PushVoltage(PocMeter *meter, const Phases &voltage, std::size_t slot, bool recompute) {
  const AlphaBeta v = AlphaBetaOf(voltage);
  Push(&meter->voltage_alpha, meter->turns, slot, v.alpha, recompute);
  Push(&meter->voltage_beta, meter->turns, slot, v.beta, recompute);
}

}  // namespace

bool StartPocMeter(PocMeter *meter, const PocRatings &ratings) {
  const double per_cycle = 1.0 / (ratings.frequency * ratings.sample_time);
  const long n = std::lround(per_cycle);
  if (n < 8 || std::fabs(per_cycle - static_cast<double>(n)) > 1e-6 * per_cycle) return false;
  *meter = PocMeter{};
  meter->ratings = ratings;
  meter->samples_per_cycle = static_cast<int>(n);
  meter->voltage_base = ratings.line_voltage * std::sqrt(2.0 / 3.0);
  meter->current_base = ratings.rated_power / (std::sqrt(3.0) * ratings.line_voltage) * std::sqrt(2.0);
  meter->inverse_voltage_base = 1.0 / meter->voltage_base;
  meter->inverse_current_base = 1.0 / meter->current_base;
  meter->inverse_samples = 1.0 / static_cast<double>(n);
  meter->turns.resize(static_cast<std::size_t>(n));
  meter->nominal_angles.resize(static_cast<std::size_t>(n));
  for (long m = 0; m < n; ++m) {
    meter->turns[static_cast<std::size_t>(m)] = std::polar(1.0, -kTwoPi * m / n);
    meter->nominal_angles[static_cast<std::size_t>(m)] = std::remainder(kTwoPi * m / n, kTwoPi);
  }
  const std::size_t size = static_cast<std::size_t>(n);
  for (SlidingPhasor *p : {&meter->voltage_alpha, &meter->voltage_beta, &meter->current_alpha, &meter->current_beta}) {
    p->window.assign(size, 0.0);
  }
  for (int k = 0; k < 3; ++k) {
    meter->voltage_squares[k].window.assign(size, 0.0);
    meter->current_squares[k].window.assign(size, 0.0);
  }
  meter->voltage_phasors.assign(size, Complex{});
  // A reading is published where the one a cycle before was taken.
  meter->reading_samples = n % kReadingSamples == 0 ? kReadingSamples : 1;
  meter->largest_turn_sine = std::sin(kTwoPi * kLargestOffset * ratings.sample_time);
  meter->voltage_magnitudes.assign(size, 0.0);
  meter->readings.assign(size, ratings.frequency);
  meter->now.frequency = ratings.frequency;
  return true;
}

void UpdatePocMeterVoltage(PocMeter *meter, const Phases &voltage) {
  const std::size_t slot = NextSlot(meter);
  PushVoltage(meter, voltage, slot, slot + 1 == static_cast<std::size_t>(meter->samples_per_cycle));
  meter->now.valid = meter->count >= meter->samples_per_cycle;
}

double PositiveSequenceAngle(const PocMeter &meter) {
  if (meter.count == 0) return 0.0;
  const Complex v = Positive(meter.voltage_alpha, meter.voltage_beta, 1.0);
  const std::size_t last = meter.slot == 0 ? meter.nominal_angles.size() - 1 : meter.slot - 1;
  return Wrap(meter.nominal_angles[last] + std::atan2(v.imag(), v.real()));
}

void UpdatePocMeter(PocMeter *meter, const Phases &voltage, const Phases &current) {
  const int n = meter->samples_per_cycle;
  const long index = meter->count;
  const std::size_t slot = NextSlot(meter);
  const bool recompute = slot + 1 == static_cast<std::size_t>(n);
  PushVoltage(meter, voltage, slot, recompute);
  const AlphaBeta i = AlphaBetaOf(current);
  Push(&meter->current_alpha, meter->turns, slot, i.alpha, recompute);
  Push(&meter->current_beta, meter->turns, slot, i.beta, recompute);
  PocQuantities &q = meter->now;
  for (int k = 0; k < 3; ++k) {
    Push(&meter->voltage_squares[k], slot, voltage[k], recompute);
    Push(&meter->current_squares[k], slot, current[k], recompute);
    q.voltage_mean_square[k] = std::max(meter->voltage_squares[k].sum, 0.0) * meter->inverse_samples;
    q.current_mean_square[k] = std::max(meter->current_squares[k].sum, 0.0) * meter->inverse_samples;
  }
  q.valid = meter->count >= n;

  // 2/N for the DFT, 1/2 for the sequences.
  const double scale = meter->inverse_samples;
  q.voltage_pos = Positive(meter->voltage_alpha, meter->voltage_beta, scale);
  q.voltage_neg = Negative(meter->voltage_alpha, meter->voltage_beta, scale);
  q.current_pos = Positive(meter->current_alpha, meter->current_beta, scale);
  q.current_neg = Negative(meter->current_alpha, meter->current_beta, scale);
  const double magnitude = Magnitude(q.voltage_pos);
  q.voltage_pos_pu = magnitude * meter->inverse_voltage_base;
  q.voltage_neg_pu = Magnitude(q.voltage_neg) * meter->inverse_voltage_base;
  q.current_pos_pu = Magnitude(q.current_pos) * meter->inverse_current_base;
  q.current_neg_pu = Magnitude(q.current_neg) * meter->inverse_current_base;
  const Complex s = TimesConj(q.voltage_pos, q.current_pos) + TimesConj(q.voltage_neg, q.current_neg);
  q.active_power = 1.5 * s.real();
  q.reactive_power = 1.5 * s.imag();
  if (magnitude > 0.01 * meter->voltage_base) {
    // conj(I1) turned into V1's frame.
    const Complex aligned = TimesConj(q.voltage_pos, q.current_pos);
    const double to_pu = meter->inverse_current_base / magnitude;
    q.active_current_pu = aligned.real() * to_pu;
    q.reactive_current_pu = aligned.imag() * to_pu;
  } else {
    q.active_current_pu = q.reactive_current_pu = 0.0;
  }

  // Frequency from the positive-sequence phasor's turn over the last cycle.
  // A sample is unsteady where the voltage is too small to have an angle,
  // where its magnitude moved by more than 2 % over the cycle (a window a
  // voltage step passes through turns at a rate of its own), or where the
  // phasor turned faster than 5 Hz off nominal would turn it (a phase jump,
  // a switching transient): |Im(V1 conj V1')| > sin(largest turn) |V1| |V1'|.
  const Complex last = meter->last_voltage_pos;
  const Complex cycle_ago = meter->voltage_phasors[slot];  // written n samples ago
  const double magnitude_cycle_ago = meter->voltage_magnitudes[slot];
  meter->voltage_phasors[slot] = q.voltage_pos;
  meter->voltage_magnitudes[slot] = q.voltage_pos_pu;
  meter->last_voltage_pos = q.voltage_pos;
  const Complex step_turn = TimesConj(q.voltage_pos, last);
  const double limit = meter->largest_turn_sine * magnitude * Magnitude(last);
  if (q.voltage_pos_pu <= 0.1 || !q.valid || step_turn.real() <= 0.0 || std::fabs(step_turn.imag()) > limit ||
      std::fabs(q.voltage_pos_pu - magnitude_cycle_ago) > 0.02 * q.voltage_pos_pu) {
    meter->last_unsteady = index;
  }
  // Readings every kReadingSamples samples; each is published a cycle late,
  // and only once that cycle has been steady too: an unsteady stretch shows
  // within a cycle of its start, so no reading taken while one was entering
  // the window gets out.
  // (With a window of a whole number of reading intervals the slot tells.)
  if (meter->reading_samples != 1 && slot % kReadingSamples != 0) return;
  const Complex cycle_turn = TimesConj(q.voltage_pos, cycle_ago);
  const double reading = meter->ratings.frequency + std::atan2(cycle_turn.imag(), cycle_turn.real()) /
                                                        (kTwoPi * n * meter->ratings.sample_time);
  const double reading_cycle_ago = meter->readings[slot];
  meter->readings[slot] = reading;
  if (index - meter->last_unsteady >= 2 * n) q.frequency = reading_cycle_ago;
}

}  // namespace tarvelo::sim

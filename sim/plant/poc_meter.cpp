#include "poc_meter.h"

#include <cmath>

namespace tarvelo::sim {
namespace {

using Complex = std::complex<double>;

constexpr double kTwoPi = 6.283185307179586;
const Complex kA = std::polar(1.0, kTwoPi / 3.0);  // the 120-degree operator
constexpr double kLargestOffset = 5.0;             // Hz off nominal that a steady phasor may turn at

void Push(SlidingPhasor *p, const std::vector<Complex> &turns, long index, double x, bool recompute) {
  const std::size_t n = turns.size();
  const std::size_t slot = static_cast<std::size_t>(index % static_cast<long>(n));
  const double old = p->window[slot];
  p->window[slot] = x;
  if (recompute) {
    // Once per cycle from the window itself: the running sums forget the
    // rounding of the updates.
    Complex sum{};
    double squares = 0.0;
    for (std::size_t m = 0; m < n; ++m) {
      sum += p->window[m] * turns[m];
      squares += p->window[m] * p->window[m];
    }
    p->sum = sum;
    p->square_sum = squares;
    return;
  }
  p->sum += (x - old) * turns[slot];
  p->square_sum += x * x - old * old;
}

Complex Phasor(const SlidingPhasor &p, int n) { return p.sum * (2.0 / n); }
double Rms(const SlidingPhasor &p, int n) { return std::sqrt(std::max(p.square_sum, 0.0) / n); }

}  // namespace

bool StartPocMeter(PocMeter *meter, const PocRatings &ratings) {
  const double per_cycle = 1.0 / (ratings.frequency * ratings.sample_time);
  const long n = std::lround(per_cycle);
  if (n < 8 || std::fabs(per_cycle - static_cast<double>(n)) > 1e-6 * per_cycle) return false;
  *meter = PocMeter{};
  meter->ratings = ratings;
  meter->samples_per_cycle = static_cast<int>(n);
  meter->turns.resize(static_cast<std::size_t>(n));
  for (long m = 0; m < n; ++m) meter->turns[static_cast<std::size_t>(m)] = std::polar(1.0, -kTwoPi * m / n);
  for (int k = 0; k < 3; ++k) {
    meter->voltage[k].window.assign(static_cast<std::size_t>(n), 0.0);
    meter->current[k].window.assign(static_cast<std::size_t>(n), 0.0);
  }
  meter->voltage_angles.assign(static_cast<std::size_t>(n), 0.0);
  meter->voltage_magnitudes.assign(static_cast<std::size_t>(n), 0.0);
  meter->readings.assign(static_cast<std::size_t>(n), ratings.frequency);
  meter->now.frequency = ratings.frequency;
  return true;
}

void UpdatePocMeter(PocMeter *meter, const Phases &voltage, const Phases &current) {
  const int n = meter->samples_per_cycle;
  const long index = meter->count++;
  const bool recompute = index % n == n - 1;
  for (int k = 0; k < 3; ++k) {
    Push(&meter->voltage[k], meter->turns, index, voltage[k], recompute);
    Push(&meter->current[k], meter->turns, index, current[k], recompute);
  }
  PocQuantities &q = meter->now;
  q.valid = meter->count >= n;
  Complex v[3], i[3];
  for (int k = 0; k < 3; ++k) {
    v[k] = Phasor(meter->voltage[k], n);
    i[k] = Phasor(meter->current[k], n);
    q.voltage_rms[k] = Rms(meter->voltage[k], n);
    q.current_rms[k] = Rms(meter->current[k], n);
  }
  const Complex a = kA, a2 = kA * kA;
  q.voltage_pos = (v[0] + a * v[1] + a2 * v[2]) / 3.0;
  q.voltage_neg = (v[0] + a2 * v[1] + a * v[2]) / 3.0;
  q.current_pos = (i[0] + a * i[1] + a2 * i[2]) / 3.0;
  q.current_neg = (i[0] + a2 * i[1] + a * i[2]) / 3.0;

  const PocRatings &r = meter->ratings;
  const double voltage_base = r.line_voltage * std::sqrt(2.0 / 3.0);
  const double current_base = r.rated_power / (std::sqrt(3.0) * r.line_voltage) * std::sqrt(2.0);
  q.voltage_pos_pu = std::abs(q.voltage_pos) / voltage_base;
  q.voltage_neg_pu = std::abs(q.voltage_neg) / voltage_base;
  q.current_pos_pu = std::abs(q.current_pos) / current_base;
  q.current_neg_pu = std::abs(q.current_neg) / current_base;
  const Complex s = 1.5 * (q.voltage_pos * std::conj(q.current_pos) + q.voltage_neg * std::conj(q.current_neg));
  q.active_power = s.real();
  q.reactive_power = s.imag();
  const double magnitude = std::abs(q.voltage_pos);
  if (magnitude > 0.01 * voltage_base) {
    const Complex aligned = std::conj(q.current_pos) * q.voltage_pos / magnitude;  // conj(I1) in V1's frame
    q.active_current_pu = aligned.real() / current_base;
    q.reactive_current_pu = aligned.imag() / current_base;
  } else {
    q.active_current_pu = q.reactive_current_pu = 0.0;
  }

  // Frequency from the positive-sequence phasor's turn over the last cycle,
  // while the voltage is there to be measured; the last value is held
  // otherwise.
  const double nominal_turn = kTwoPi * r.frequency * r.sample_time * static_cast<double>(index);
  q.voltage_angle = std::remainder(nominal_turn + std::arg(q.voltage_pos), kTwoPi);
  const std::size_t slot = static_cast<std::size_t>(index % n);
  const std::size_t previous = static_cast<std::size_t>((index + n - 1) % n);
  double angle = std::arg(q.voltage_pos);
  double turn = 0.0;  // rad since the last sample
  if (index > 0) {
    const double last = meter->voltage_angles[previous];
    turn = std::remainder(angle - last, kTwoPi);
    angle = last + turn;
  }
  const double cycle_ago = meter->voltage_angles[slot];  // written n samples ago
  const double magnitude_cycle_ago = meter->voltage_magnitudes[slot];
  meter->voltage_angles[slot] = angle;
  meter->voltage_magnitudes[slot] = q.voltage_pos_pu;
  // A sample is unsteady where the voltage is too small to have an angle,
  // where its magnitude moved by more than 2 % over the cycle (a window a
  // voltage step passes through turns at a rate of its own), or where the
  // phasor turned faster than 5 Hz off nominal would turn it (a phase jump,
  // a switching transient). A reading needs a whole cycle of steady samples.
  const double largest_turn = kTwoPi * kLargestOffset * r.sample_time;
  if (q.voltage_pos_pu <= 0.1 || !q.valid || std::fabs(turn) > largest_turn ||
      std::fabs(q.voltage_pos_pu - magnitude_cycle_ago) > 0.02 * q.voltage_pos_pu) {
    meter->last_unsteady = index;
  }
  // Each reading is published a cycle late, and only once that cycle has
  // been steady too: an unsteady stretch shows within a cycle of its start,
  // so no reading taken while one was entering the window gets out.
  const double reading = r.frequency + (angle - cycle_ago) / (kTwoPi * n * r.sample_time);
  const double reading_cycle_ago = meter->readings[slot];
  meter->readings[slot] = reading;
  if (index - meter->last_unsteady >= 2 * n) q.frequency = reading_cycle_ago;
}

}  // namespace tarvelo::sim

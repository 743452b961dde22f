// The optional filtering before comparison: a second-order Butterworth
// low-pass applied alike to the measured and the simulated quantities, so
// that content above the model's bandwidth (switching ripple, the bench's
// noise) does not count as model error. Both series pass the same filter
// from the same start, so its delay is the same in both.
#ifndef TARVELO_SIM_VALIDATION_QUANTITY_FILTER_H
#define TARVELO_SIM_VALIDATION_QUANTITY_FILTER_H

#include <string>
#include <vector>

#include "validation/quantity_series.h"

namespace tarvelo::sim {

// Cutoffs from 1 Hz to a fifth of the sample rate (4 kHz at 50 us).
inline constexpr double kMinLowPassHz = 1.0;
inline constexpr double kMaxLowPassFraction = 0.2;

// False with a message for a cutoff outside [kMinLowPassHz,
// kMaxLowPassFraction / step].
bool CheckLowPass(double cutoffHz, double step, std::string *error);

// Filters `values` in place from sample `first` on, sampled every `step` s:
// bilinear transform with the cutoff prewarped (exactly -3 dB at cutoffHz),
// its state starting at rest on values[first] (no start-up transient for a
// steady start). The samples before `first` are left as they are.
void LowPass(std::vector<double> *values, double cutoffHz, double step, std::size_t first = 0);

// Every compared quantity of `series` (not the voltages the windows are
// found from), from sample `first` on: the meter's first cycle, which is
// in no window, would only spread its filling into the first window.
void LowPassQuantities(QuantitySeries *series, double cutoffHz, std::size_t first);

}  // namespace tarvelo::sim

#endif

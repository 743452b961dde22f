#include "pq/steadiness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvelo::sim {
namespace {

struct Spread {
  double low = 0.0, high = 0.0, mean = 0.0;
  double time = 0.0;  // s, the cycle furthest from the first one
};

// Largest spread of the cycle RMS values over the three phases.
Spread CycleSpread(const PhaseRecord &r, double fundamental, double from, double to) {
  Spread out;
  if (!(r.interval > 0.0) || !(fundamental > 0.0)) return out;
  const long n = std::max(1L, std::lround(1.0 / (fundamental * r.interval)));
  const long available = static_cast<long>(r.samples[0].size());
  const long first =
      std::max(0L, static_cast<long>(std::ceil((from - r.start) / r.interval - 1e-9)));
  const long end =
      std::min(available, static_cast<long>(std::floor((to - r.start) / r.interval + 1e-9)));
  double sum = 0.0, widest = -1.0;
  long cycles = 0;
  for (int p = 0; p < 3; ++p) {
    double low = INFINITY, high = -INFINITY, reference = 0.0, furthest = -1.0, furthestTime = 0.0;
    for (long start = first; start + n <= end; start += n) {
      double square = 0.0;
      for (long i = start; i < start + n; ++i) {
        const double x = r.samples[p][static_cast<std::size_t>(i)];
        square += x * x;
      }
      const double rms = std::sqrt(square / static_cast<double>(n));
      if (start == first) reference = rms;
      if (std::fabs(rms - reference) > furthest) {
        furthest = std::fabs(rms - reference);
        furthestTime = r.start + static_cast<double>(start) * r.interval;
      }
      low = std::min(low, rms);
      high = std::max(high, rms);
      sum += rms;
      ++cycles;
    }
    if (high >= low && high - low > widest) {
      widest = high - low;
      out.low = low;
      out.high = high;
      out.time = furthestTime;
    }
  }
  out.mean = cycles > 0 ? sum / static_cast<double>(cycles) : 0.0;
  return out;
}

}  // namespace

Steadiness CheckSteadiness(const PhaseRecord &current, const PhaseRecord &voltage,
                           double fundamental, double baseCurrent, double from, double to) {
  Steadiness out;
  const Spread v = CycleSpread(voltage, fundamental, from, to);
  const Spread i = CycleSpread(current, fundamental, from, to);
  out.voltageSpread = v.mean > 0.0 ? (v.high - v.low) / v.mean : 0.0;
  out.currentSpread = baseCurrent > 0.0 ? (i.high - i.low) / baseCurrent : 0.0;
  const bool voltageSteady = out.voltageSpread <= kSteadyVoltageSpread;
  const bool currentSteady = out.currentSpread <= kSteadyCurrentSpread;
  out.steady = voltageSteady && currentSteady;
  if (out.steady) return out;
  char text[300];
  if (!voltageSteady) {
    out.time = v.time;
    std::snprintf(text, sizeof text,
                  "the window holds a transient: the voltage's cycle RMS goes from %.1f V to "
                  "%.1f V (%.1f %% of its mean, steady within %.0f %%), near %.3f s",
                  v.low, v.high, 100.0 * out.voltageSpread, 100.0 * kSteadyVoltageSpread, v.time);
  } else {
    out.time = i.time;
    std::snprintf(text, sizeof text,
                  "the window holds a transient: the current's cycle RMS goes from %.1f A to "
                  "%.1f A (%.1f %% of the base current, steady within %.0f %%), near %.3f s",
                  i.low, i.high, 100.0 * out.currentSpread, 100.0 * kSteadyCurrentSpread, i.time);
  }
  out.reason = text;
  return out;
}

}  // namespace tarvelo::sim

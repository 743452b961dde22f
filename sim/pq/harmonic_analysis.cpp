/*
 * Computes harmonic and interharmonic group RMS values for each phase of a uniformly sampled
 * record. AnalyseSpectrum checks the sampling and cuts the requested span into whole 10-cycle
 * windows. For each window, BinRms gives the RMS of every DFT bin, and the squared bins are summed
 * into groups. The windows are then combined by root mean square. The three total-distortion
 * functions read only the resulting PhaseSpectrum.
 */
#include "harmonic_analysis.h"

#include <cmath>
#include <complex>

namespace tarvelo::sim {
namespace {

constexpr double kPi = 3.141592653589793;
// A window of ten cycles puts bin k at k f1 / 10, so harmonic h falls on bin 10 h.
constexpr int kBinsPerHarmonic = kCyclesPerWindow;  // 5 Hz bins at 50 Hz

// RMS values of bins 0 .. last of one window (rectangular, N samples).
std::vector<double> BinRms(const double *x, long n, int last) {
  std::vector<double> rms(static_cast<std::size_t>(last) + 1);
  double mean = 0.0;
  for (long i = 0; i < n; ++i) mean += x[i];
  // Bin 0 holds the magnitude of the window's mean, so its sign is dropped.
  rms[0] = std::fabs(mean / n);
  for (int k = 1; k <= last; ++k) {
    // Goertzel-free: a rotation per sample, renewed every 256 samples so
    // that its rounding does not accumulate.
    const double w = 2.0 * kPi * k / n;
    const std::complex<double> turn = std::polar(1.0, -w);
    std::complex<double> phasor = 1.0, sum = 0.0;
    for (long i = 0; i < n; ++i) {
      if ((i & 255) == 0) phasor = std::polar(1.0, -w * static_cast<double>(i));
      sum += x[i] * phasor;
      phasor *= turn;
    }
    // |sum| / n is half the peak of a sinusoid at bin k. Multiplying by sqrt 2 turns it into the
    // RMS: a sine of peak 1 gives 0.707.
    rms[static_cast<std::size_t>(k)] = std::abs(sum) * std::sqrt(2.0) / n;
  }
  return rms;
}

}  // namespace

bool AnalyseSpectrum(const PhaseRecord &record, double fundamental, double from, double to,
                     SpectrumAnalysis *out, std::string *error) {
  // The limit is the top of group 50, at 50.5 f1. At 50 Hz that is 2525 Hz, which needs at least
  // 10100 samples per second, or about 99 us between samples. The suggested interval rounds this
  // down to a multiple of 50 us, here 50 us.
  const double highest = (kHighestHarmonic + 0.5) * fundamental;
  if (!(record.interval > 0.0) || 1.0 / record.interval < 4.0 * highest) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "the record's %g us interval cannot resolve the %dth harmonic (%g Hz): at most "
                  "%g us is needed; "
                  "run again with --set \"record.interval=50 us\"",
                  record.interval * 1e6, kHighestHarmonic, kHighestHarmonic * fundamental,
                  std::floor(1e6 / (4.0 * highest) / 50.0) * 50.0);
    *error = text;
    return false;
  }
  const double window = kCyclesPerWindow / fundamental;
  const double perWindow = window / record.interval;
  const long n = std::lround(perWindow);
  // A window must hold a whole number of samples for the bins to land on multiples of 5 Hz. For
  // example, 200 ms at 50 us gives n = 4000.
  if (std::fabs(perWindow - n) > 1e-6 * perWindow) {
    *error = "the record's interval does not divide the 10-cycle window";
    return false;
  }
  const long available = static_cast<long>(record.samples[0].size());
  long first =
      std::max(0L, static_cast<long>(std::ceil((from - record.start) / record.interval - 1e-9)));
  const long end = std::min(
      available, static_cast<long>(std::floor((to - record.start) / record.interval + 1e-9)));
  // The remainder that does not fill a window is dropped. A span that is too short, or reversed,
  // gives fewer than one window and fails below.
  const long windows = (end - first) / n;
  if (windows < 1) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "no whole 10-cycle window (%g ms) of the record lies between %g s and %g s",
                  window * 1e3, from, to);
    *error = text;
    return false;
  }
  out->fundamental = fundamental;
  out->windows = static_cast<int>(windows);
  out->from = record.start + first * record.interval;
  out->to = out->from + windows * window;
  // This is bin 505, the last one used: harmonic group 50 reaches k + 5.
  const int last = kHighestHarmonic * kBinsPerHarmonic + kBinsPerHarmonic / 2;
  for (int p = 0; p < 3; ++p) {
    PhaseSpectrum &s = out->phases[p];
    s = PhaseSpectrum{};
    double dc = 0.0, band = 0.0;
    for (long w = 0; w < windows; ++w) {
      const std::vector<double> c = BinRms(record.samples[p].data() + first + w * n, n, last);
      auto sq = [&](int k) {
        return c[static_cast<std::size_t>(k)] * c[static_cast<std::size_t>(k)];
      };
      for (int h = 1; h <= kHighestHarmonic; ++h) {
        const int k = h * kBinsPerHarmonic;
        // The two half-weighted bins at k ± 5 are shared with the neighbouring harmonic groups,
        // and each is also counted whole in the adjacent interharmonic group.
        double g = 0.5 * sq(k - 5) + 0.5 * sq(k + 5);
        for (int i = -4; i <= 4; ++i) g += sq(k + i);
        s.harmonic[h] += g;
      }
      for (int h = 0; h < kHighestHarmonic; ++h) {
        double g = 0.0;
        // Group h takes bins 10 h + 1 to 10 h + 9, so group 0 lies between DC and the fundamental.
        for (int i = 1; i <= 9; ++i) g += sq(h * kBinsPerHarmonic + i);
        s.interharmonic[h] += g;
      }
      dc += c[0];
      for (int k = 1; k <= last; ++k) band += sq(k);
    }
    // Squares are summed over the windows, then the mean is taken and its root.
    for (double &g : s.harmonic) g = std::sqrt(g / windows);
    for (double &g : s.interharmonic) g = std::sqrt(g / windows);
    s.dc = dc / windows;
    s.bandRms = std::sqrt(band / windows);
  }
  return true;
}

double TotalHarmonicDistortion(const PhaseSpectrum &s) {
  double sum = 0.0;
  for (int h = 2; h <= kHighestHarmonic; ++h) sum += s.harmonic[h] * s.harmonic[h];
  // A fundamental group of zero gives 0 rather than a division by zero.
  return s.harmonic[1] > 0.0 ? std::sqrt(sum) / s.harmonic[1] : 0.0;
}

double TotalDemandDistortion(const PhaseSpectrum &s, double base) {
  double sum = 0.0;
  for (int h = 2; h <= kHighestHarmonic; ++h) sum += s.harmonic[h] * s.harmonic[h];
  return std::sqrt(sum) / base;
}

double TotalRatedDistortion(const PhaseSpectrum &s, double base) {
  // bandRms counts bins 5 and 15 at full weight while the fundamental group counts them at half,
  // so rest also keeps half of each. The fmax keeps rounding from producing a negative value.
  const double rest = s.bandRms * s.bandRms - s.harmonic[1] * s.harmonic[1];
  return std::sqrt(std::fmax(0.0, rest)) / base;
}

}  // namespace tarvelo::sim

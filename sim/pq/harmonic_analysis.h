// Harmonics and interharmonics of a three-phase record, grouped as IEC
// 61000-4-7 groups them: a DFT over a rectangular window of 10 cycles
// (200 ms at 50 Hz, 5 Hz between bins), harmonic groups (the bin at h f1
// with the four either side and half the fifth), interharmonic groups (the
// nine bins between two harmonics), each the root of the sum of the bins'
// squared RMS values; the windows of a longer span combined by the root of
// the mean square.
#ifndef TARVELO_SIM_PQ_HARMONIC_ANALYSIS_H
#define TARVELO_SIM_PQ_HARMONIC_ANALYSIS_H

#include <array>
#include <string>
#include <vector>

namespace tarvelo::sim {

inline constexpr int kHighestHarmonic = 50;
inline constexpr int kCyclesPerWindow = 10;

// A uniformly sampled three-phase quantity.
struct PhaseRecord {
  double start = 0.0;     // s, time of the first sample
  double interval = 0.0;  // s between samples
  std::array<std::vector<double>, 3> samples;
};

struct PhaseSpectrum {
  // RMS of harmonic group h (index h, 0 unused; 1 the fundamental) and of
  // the interharmonic group between h and h + 1 (index h, 0 to 49).
  std::array<double, kHighestHarmonic + 1> harmonic{};
  std::array<double, kHighestHarmonic> interharmonic{};
  double dc = 0.0;       // mean, over the span
  double bandRms = 0.0;  // RMS of every bin from 5 Hz to 50.5 f1, dc excluded
};

struct SpectrumAnalysis {
  double fundamental = 50.0;    // Hz
  int windows = 0;              // 10-cycle windows analysed
  double from = 0.0, to = 0.0;  // s, the span they cover
  std::array<PhaseSpectrum, 3> phases;
};

// Analyses the whole windows of `record` between from and to. False, with
// the reason, if the sampling cannot resolve the 50th harmonic (it needs
// at least four samples per period of it) or no whole window fits.
bool AnalyseSpectrum(const PhaseRecord &record, double fundamental, double from, double to,
                     SpectrumAnalysis *out, std::string *error);

// Total harmonic distortion: groups 2 to 50 over the fundamental group.
double TotalHarmonicDistortion(const PhaseSpectrum &s);
// Groups 2 to 50 over a base current (TDD with the maximum demand current).
double TotalDemandDistortion(const PhaseSpectrum &s, double base);
// Everything but the fundamental group up to 50.5 f1, harmonics and
// interharmonics, over a base current (TRD with the rated current).
double TotalRatedDistortion(const PhaseSpectrum &s, double base);

}  // namespace tarvelo::sim

#endif

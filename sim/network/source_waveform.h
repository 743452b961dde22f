// The medium-voltage source: a positive-sequence fundamental with optional
// negative- and zero-sequence voltage and background harmonics, each
// harmonic in its natural sequence (order h turns phase k by -h k 120 deg:
// the 5th is negative sequence, the 7th positive, the 3rd zero sequence).
#ifndef TARVELO_SIM_NETWORK_SOURCE_WAVEFORM_H
#define TARVELO_SIM_NETWORK_SOURCE_WAVEFORM_H

#include <array>
#include <vector>

namespace tarvelo::sim {

struct SourceHarmonic {
  int order = 5;           // 2 to 50
  double magnitude = 0.0;  // pu of the fundamental
  double angle = 0.0;      // rad, of phase a at angle 0 of the fundamental
};

struct SourceDistortion {
  double negativeSequence = 0.0;  // pu of the fundamental
  double negativeAngle = 0.0;     // rad
  double zeroSequence = 0.0;      // pu
  double zeroAngle = 0.0;         // rad
  std::vector<SourceHarmonic> harmonics;
};

// Phase voltages (V) for a positive sequence of `peak` volts per phase at
// fundamental angle `angle` (rad, of phase a).
std::array<double, 3> SourceVoltages(double peak, double angle, const SourceDistortion &distortion);

// Empty when the distortion is one a source can have, else the reason.
const char *CheckDistortion(const SourceDistortion &distortion);

}  // namespace tarvelo::sim

#endif

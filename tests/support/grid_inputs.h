// Input vectors of an open-loop host: a 50 Hz grid of adjustable per-unit
// amplitude, converter-side voltages equal to the grid voltages, converter
// currents chosen by the test (zero unless set), a charged DC link and the
// host's commands.
#ifndef TARVELO_TESTS_SUPPORT_GRID_INPUTS_H
#define TARVELO_TESTS_SUPPORT_GRID_INPUTS_H

#include <array>
#include <cmath>
#include <cstdint>

namespace tarvelo::testing {

// Phase amplitude of a 690 V line-to-line grid, in the input scaling
// (volts / 2000): 690 * sqrt(2) / sqrt(3) / 2000.
inline const double kNominalPhaseInput = 690.0 * std::sqrt(2.0) / std::sqrt(3.0) / 2000.0;
inline constexpr double kStepSeconds = 50e-6;

struct OpenLoopHost {
  double voltagePu = 1.0;           // positive-sequence amplitude, per unit of 690 V
  double negativeSequencePu = 0.0;  // negative-sequence amplitude, same base
  double dcLinkVolts = 1300.0;
  double runCommand = 1.0;
  double activePowerPu = 0.0;
  double reactivePowerPu = 0.0;
  double measuredActiveKw = 0.0;
  double measuredReactiveKvar = 0.0;
  double modeSelector = 2.0;                      // ride-through on, control mode 0
  std::array<double, 3> converterCurrentInput{};  // elements 9 to 11

  std::array<double, 22> Inputs(int64_t step) const {
    std::array<double, 22> in{};
    const double angle = 2.0 * M_PI * 50.0 * kStepSeconds * static_cast<double>(step);
    const double amplitude = kNominalPhaseInput * voltagePu;
    const double negativeAmplitude = kNominalPhaseInput * negativeSequencePu;
    for (int k = 0; k < 3; ++k) {
      const double v = amplitude * std::sin(angle - 2.0 * M_PI * k / 3.0) +
                       negativeAmplitude * std::sin(angle + 2.0 * M_PI * k / 3.0);
      in[k] = v;
      in[6 + k] = v;
      in[9 + k] = converterCurrentInput[k];
    }
    in[12] = dcLinkVolts / 2000.0;
    in[15] = measuredActiveKw;
    in[16] = measuredReactiveKvar;
    in[17] = runCommand;
    in[18] = activePowerPu;
    in[19] = reactivePowerPu;
    in[21] = modeSelector;
    return in;
  }
};

// Step index of the n-th slow tick (n from 1): the slow task runs on steps
// 100, 300, 500, ...
constexpr int64_t SlowTickStep(int64_t tick) { return 100 + 200 * (tick - 1); }

inline bool IsFastStep(int64_t step) { return step % 6 == 3; }

}  // namespace tarvelo::testing

#endif

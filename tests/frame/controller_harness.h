// The in-process controller and a three-phase grid to feed it, for the tests
// of the controller record and its scheduler.
#ifndef TARVELO_TESTS_FRAME_CONTROLLER_HARNESS_H
#define TARVELO_TESTS_FRAME_CONTROLLER_HARNESS_H

#include <cmath>
#include <cstdint>
#include <numbers>

#include "frame/controller.h"
#include "support/in_process_controller.h"
#include "support/process_state.h"

namespace tarvelo::testing {

// A three-phase grid as the host feeds it: phase voltages divided by 2000.
// The positive sequence has line-to-line RMS lineRms; the negative sequence
// has the same kind of RMS negativeLineRms.
struct SyntheticGrid {
  double lineRms = 690.0;        // V, positive sequence
  double frequency = 50.0;       // Hz
  double negativeLineRms = 0.0;  // V
  double negativePhase = 0.0;    // rad

  void Fill(double time, double *inputs) const {
    constexpr double kTwoThirdsPi = 2.0 * std::numbers::pi / 3.0;
    const double amplitude = lineRms * std::numbers::sqrt2 / std::numbers::sqrt3;
    const double negative = negativeLineRms * std::numbers::sqrt2 / std::numbers::sqrt3;
    const double angle = 2.0 * std::numbers::pi * frequency * time;
    for (int k = 0; k < 3; ++k) {
      const double v = amplitude * std::cos(angle - k * kTwoThirdsPi) +
                       negative * std::cos(angle + negativePhase + k * kTwoThirdsPi);
      inputs[k] = v / 2000.0;
      inputs[6 + k] = inputs[k];  // converter side follows the grid
    }
    inputs[12] = 1100.0 / 2000.0;  // DC link, V
  }
};

}  // namespace tarvelo::testing

#endif

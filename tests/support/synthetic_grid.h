// An InputVector of a balanced 50 Hz grid whose converter-side voltages
// follow the grid, so the synchronism check passes and the sequence reaches
// connected operation, and the in-process controller run on it.
#ifndef TARVELO_TESTS_SUPPORT_SYNTHETIC_GRID_H
#define TARVELO_TESTS_SUPPORT_SYNTHETIC_GRID_H

#include <cmath>
#include <cstdint>

#include "support/in_process_controller.h"
#include "tarvelo/tarvelo_dll.h"

namespace tarvelo::testing {

inline constexpr double kRatedPhaseAmplitude = 0.28169;  // 563.38 V / 2000
inline constexpr double kStepTime = 50e-6;               // s

struct GridInputs {
  double amplitude = kRatedPhaseAmplitude;  // InputVector scale
  double dcLink = 1100.0 / 2000.0;
  double run = 1.0;
  double activePowerCommand = 0.0;  // pu
  double mode = 1.0;                // 2: ride-through on

  void Fill(int64_t step, double (&in)[TARVELO_INPUT_COUNT]) const {
    const double angle = 2.0 * M_PI * 50.0 * static_cast<double>(step) * kStepTime;
    for (int k = 0; k < 3; ++k) {
      in[k] = amplitude * std::sin(angle - k * 2.0 * M_PI / 3.0);
      in[6 + k] = in[k];
    }
    in[12] = dcLink;
    in[17] = run;
    in[18] = activePowerCommand;
    in[21] = mode;
  }
};

// Steps the controller `steps` times on this grid, from its next step index.
inline void RunOnGrid(InProcessController &controller, const GridInputs &grid, int64_t steps) {
  for (int64_t n = 0; n < steps; ++n) {
    double in[TARVELO_INPUT_COUNT] = {};
    grid.Fill(controller.Steps(), in);
    controller.Step(in);
  }
}

}  // namespace tarvelo::testing

#endif

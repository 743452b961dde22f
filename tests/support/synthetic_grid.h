// A controller driven in-process, without the host layer: process-wide
// variables back at their load values, and an InputVector of a balanced
// 50 Hz grid whose converter-side voltages follow the grid, so the
// synchronism check passes and the sequence reaches connected operation.
#ifndef TARVELO_TESTS_SUPPORT_SYNTHETIC_GRID_H
#define TARVELO_TESTS_SUPPORT_SYNTHETIC_GRID_H

#include <cmath>
#include <cstdint>

#include "control/current_control.h"
#include "control/enable_flags.h"
#include "frame/controller.h"
#include "ridethrough/ride_through.h"
#include "support/loaded_library.h"

namespace tarvelo::testing {

inline void ResetProcessWideState() {
  startupCallCount = 0;
  startupWindowActive = 0;
  previousRideThroughActive = 0;
  supportSettledCount = 0;
  supportUnsettledCount = 0;
  supportHold = 0;
  lastEventLowVoltage = 1;
  deepSagLatch = 0;
}

inline constexpr double kRatedPhaseAmplitude = 0.28169;  // 563.38 V / 2000
inline constexpr double kStepTime = 50e-6;               // s

struct GridInputs {
  double amplitude = kRatedPhaseAmplitude;  // InputVector scale
  double dcLink = 1100.0 / 2000.0;
  double run = 1.0;
  double activePowerCommand = 0.0;  // pu
  double mode = 1.0;                // 2: ride-through on

  void Fill(long step, double (&in)[TARVELO_INPUT_COUNT]) const {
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

// Owns a controller created with the default ParameterVector.
class InProcessController {
 public:
  InProcessController() {
    ResetProcessWideState();
    uint32_t storage[TARVELO_STORAGE_WORDS] = {};
    CreateController(&controller_, kDefaultParameters, 0, storage);
  }
  ~InProcessController() { ReleaseController(controller_); }
  InProcessController(const InProcessController &) = delete;
  InProcessController &operator=(const InProcessController &) = delete;

  ConverterController &operator*() { return *controller_; }
  ConverterController *operator->() { return controller_; }

  void Step(const GridInputs &grid) {
    double in[TARVELO_INPUT_COUNT] = {};
    grid.Fill(step_, in);
    StepWith(in);
  }
  void StepWith(const double (&in)[TARVELO_INPUT_COUNT]) {
    StepController(*controller_, in, outputs, 0, storage_);
    ++step_;
  }
  void Run(const GridInputs &grid, long steps) {
    for (long n = 0; n < steps; ++n) Step(grid);
  }
  long step() const { return step_; }

  double outputs[TARVELO_OUTPUT_COUNT] = {};

 private:
  ConverterController *controller_ = nullptr;
  uint32_t storage_[TARVELO_STORAGE_WORDS] = {};
  long step_ = 0;
};

}  // namespace tarvelo::testing

#endif

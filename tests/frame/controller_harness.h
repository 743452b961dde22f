// A controller of the statically linked library, created and released around
// a test, and the process-wide values set to their load values.
#ifndef TARVELO_TESTS_FRAME_CONTROLLER_HARNESS_H
#define TARVELO_TESTS_FRAME_CONTROLLER_HARNESS_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "control/current_control.h"
#include "control/enable_flags.h"
#include "frame/controller.h"
#include "ridethrough/ride_through.h"
#include "support/loaded_library.h"
#include "support/process_state.h"

namespace tarvelo::testing {

class ScopedController {
 public:
  explicit ScopedController(const double *parameters = kDefaultParameters, int32_t storageFlag = 0,
                            const uint32_t *storage = nullptr) {
    static const uint32_t kZeroStorage[TARVELO_STORAGE_WORDS] = {};
    CreateController(&controller_, parameters, storageFlag,
                     storage != nullptr ? storage : kZeroStorage);
    EXPECT_NE(controller_, nullptr);
  }
  ~ScopedController() { ReleaseController(controller_); }
  ScopedController(const ScopedController &) = delete;
  ScopedController &operator=(const ScopedController &) = delete;

  ConverterController &operator*() { return *controller_; }
  ConverterController *operator->() { return controller_; }

  // One step with storage flag 0; returns the controller's result.
  int32_t Step(const double *inputs, double *outputs) {
    return StepController(*controller_, inputs, outputs, 0, storage_);
  }

 private:
  ConverterController *controller_ = nullptr;
  uint32_t storage_[TARVELO_STORAGE_WORDS] = {};
};

// A three-phase grid as the host feeds it: phase voltages divided by 2000.
// The positive sequence has line-to-line RMS lineRms; the negative sequence
// has the same kind of RMS negativeLineRms.
struct SyntheticGrid {
  double lineRms = 690.0;          // V, positive sequence
  double frequency = 50.0;         // Hz
  double negativeLineRms = 0.0;    // V
  double negativePhase = 0.0;      // rad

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

// A controller of the statically linked core, created for a test (or a
// benchmark) and released at its end, stepped as the host entry points step
// it: 22 inputs in, 22 outputs out, storage flag 0. Unlike the loaded library
// it leaves every block open to the caller.
//
// It does not touch the values all instances of a process share: a test
// that needs them at their load values resets them first.
#ifndef TARVELO_TESTS_SUPPORT_IN_PROCESS_CONTROLLER_H
#define TARVELO_TESTS_SUPPORT_IN_PROCESS_CONTROLLER_H

#include <array>
#include <cstdint>

#include "frame/controller.h"
#include "tarvelo/parameters.h"
#include "tarvelo/tarvelo_dll.h"

namespace tarvelo::testing {

using Vector22 = std::array<double, 22>;

class InProcessController {
 public:
  // Created with these parameters (20 doubles), storage flag and storage
  // words (zeros when null), as InitTarveloDLL creates an instance.
  explicit InProcessController(const double *parameters = kDefaultParameterVector.data(),
                               int32_t storageFlag = 0, const uint32_t *storage = nullptr) {
    static const uint32_t kZeroStorage[TARVELO_STORAGE_WORDS] = {};
    CreateController(&controller_, parameters, storageFlag,
                     storage != nullptr ? storage : kZeroStorage);
  }
  ~InProcessController() { ReleaseController(controller_); }
  InProcessController(const InProcessController &) = delete;
  InProcessController &operator=(const InProcessController &) = delete;

  ConverterController &operator*() { return *controller_; }
  ConverterController *operator->() { return controller_; }
  bool ok() const { return controller_ != nullptr; }

  // One base step; returns the outputs it wrote.
  const Vector22 &Step(const double *inputs) {
    StepController(*controller_, inputs, outputs_.data(), 0, storage_);
    ++steps_;
    return outputs_;
  }
  const Vector22 &Step(const Vector22 &inputs) { return Step(inputs.data()); }
  // One base step writing into the caller's outputs; returns the
  // controller's result.
  int32_t Step(const double *inputs, double *outputs) {
    ++steps_;
    return StepController(*controller_, inputs, outputs, 0, storage_);
  }

  // The outputs of the last Step(inputs).
  const Vector22 &outputs() const { return outputs_; }
  // Steps taken, so the step just taken had index steps() - 1.
  int64_t steps() const { return steps_; }

 private:
  ConverterController *controller_ = nullptr;
  uint32_t storage_[TARVELO_STORAGE_WORDS] = {};
  Vector22 outputs_{};
  int64_t steps_ = 0;
};

}  // namespace tarvelo::testing

#endif

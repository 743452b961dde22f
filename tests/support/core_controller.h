// A controller driven through the core as the host entry points drive it:
// created with the default parameters, stepped with 22 inputs, released at
// the end. Unlike the loaded library it leaves every block open to the test.
#ifndef TARVELO_TESTS_SUPPORT_CORE_CONTROLLER_H
#define TARVELO_TESTS_SUPPORT_CORE_CONTROLLER_H

#include <array>
#include <cstdint>

#include "frame/controller.h"
#include "support/loaded_library.h"

namespace tarvelo::testing {

using Vector22 = std::array<double, 22>;

class CoreController {
 public:
  explicit CoreController(const double *parameters = kDefaultParameters) {
    CreateController(&controller_, parameters, 0, storage_.data());
  }
  ~CoreController() { ReleaseController(controller_); }
  CoreController(const CoreController &) = delete;
  CoreController &operator=(const CoreController &) = delete;

  ConverterController &operator*() { return *controller_; }
  ConverterController *operator->() { return controller_; }
  bool ok() const { return controller_ != nullptr; }

  // One base step; returns the outputs it wrote. steps() counts the steps
  // taken, so the step just taken had index steps() - 1.
  const Vector22 &Step(const Vector22 &inputs) {
    StepController(*controller_, inputs.data(), outputs_.data(), 0, storage_.data());
    ++steps_;
    return outputs_;
  }
  const Vector22 &outputs() const { return outputs_; }
  int64_t steps() const { return steps_; }

 private:
  ConverterController *controller_ = nullptr;
  std::array<uint32_t, 25> storage_{};
  Vector22 outputs_{};
  int64_t steps_ = 0;
};

}  // namespace tarvelo::testing

#endif

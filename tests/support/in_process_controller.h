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
    CreateController(&controller, parameters, storageFlag,
                     storage != nullptr ? storage : kZeroStorage);
  }
  ~InProcessController() { ReleaseController(controller); }
  InProcessController(const InProcessController &) = delete;
  InProcessController &operator=(const InProcessController &) = delete;

  ConverterController &operator*() { return *controller; }
  ConverterController *operator->() { return controller; }
  bool Ok() const { return controller != nullptr; }

  // One base step; returns the outputs it wrote.
  const Vector22 &Step(const double *inputs) {
    StepController(*controller, inputs, outputs.data(), 0, storage);
    ++steps;
    return outputs;
  }
  const Vector22 &Step(const Vector22 &inputs) { return Step(inputs.data()); }
  // One base step writing into the caller's outputs; returns the
  // controller's result.
  int32_t Step(const double *inputs, double *outputs) {
    ++steps;
    return StepController(*controller, inputs, outputs, 0, storage);
  }

  // The outputs of the last Step(inputs).
  const Vector22 &Outputs() const { return outputs; }
  // Steps taken, so the step just taken had index steps() - 1.
  int64_t Steps() const { return steps; }

 private:
  ConverterController *controller = nullptr;
  uint32_t storage[TARVELO_STORAGE_WORDS] = {};
  Vector22 outputs{};
  int64_t steps = 0;
};

}  // namespace tarvelo::testing

#endif

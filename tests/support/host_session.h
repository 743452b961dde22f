// One controller instance driven through the exported interface, every
// 50 us, inside a temporary working directory (the library writes its trace
// files there during the first second).
#ifndef TARVELO_TESTS_SUPPORT_HOST_SESSION_H
#define TARVELO_TESTS_SUPPORT_HOST_SESSION_H

#include <array>
#include <cstdint>
#include <memory>

#include "support/grid_inputs.h"
#include "support/loaded_library.h"

namespace tarvelo::testing {

class HostSession {
 public:
  explicit HostSession(const LoadedLibrary &library) : library_(library) {
    std::array<double, 22> zero{};
    ok_ = library_.ok() &&
          library_.init(&instance_, 0, 22, 22, kDefaultParameters, zero.data(), zero.data(), 0,
                        storage_.data(), 0.0, 0.0) == 0 &&
          instance_ != nullptr;
  }
  ~HostSession() {
    if (instance_ != nullptr) library_.terminate(instance_);
  }
  HostSession(const HostSession &) = delete;
  HostSession &operator=(const HostSession &) = delete;

  bool ok() const { return ok_; }

  // Steps with the inputs the host gives for the next step index.
  const std::array<double, 22> &Step(const OpenLoopHost &host) {
    const std::array<double, 22> inputs = host.Inputs(steps_);
    library_.step(instance_, 0, inputs.data(), outputs_.data(), 0, storage_.data(),
                  static_cast<double>(steps_) * kStepSeconds);
    ++steps_;
    return outputs_;
  }
  const std::array<double, 22> &outputs() const { return outputs_; }
  // Index of the next step; the step just taken had index steps() - 1.
  int64_t steps() const { return steps_; }

 private:
  const LoadedLibrary &library_;
  HostInstance *instance_ = nullptr;
  std::array<uint32_t, 25> storage_{};
  std::array<double, 22> outputs_{};
  int64_t steps_ = 0;
  bool ok_ = false;
};

}  // namespace tarvelo::testing

#endif

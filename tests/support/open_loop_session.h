// One controller instance of the loaded library stepped every 50 us with the
// inputs of an open-loop host, as a simulation host steps it. Run it inside a
// ScopedWorkingDirectory: the library writes its trace files there during
// the first second.
#ifndef TARVELO_TESTS_SUPPORT_OPEN_LOOP_SESSION_H
#define TARVELO_TESTS_SUPPORT_OPEN_LOOP_SESSION_H

#include <array>
#include <cstdint>
#include <string>

#include "support/grid_inputs.h"
#include "support/loaded_library.h"
#include "tarvelo/parameters.h"
#include "tarvelo_loader.h"

namespace tarvelo::testing {

class OpenLoopSession {
 public:
  // Created with the default parameters, zero inputs, at time 0, with
  // storage flag 0.
  explicit OpenLoopSession(const LoadedLibrary &library) {
    ok_ = library.ok() && StartSession(library, kDefaultParameterVector.data(), nullptr, 0.0,
                                       &session_, &error_, 0);
    if (!library.ok()) error_ = library.error;
  }
  ~OpenLoopSession() { EndSession(&session_); }
  OpenLoopSession(const OpenLoopSession &) = delete;
  OpenLoopSession &operator=(const OpenLoopSession &) = delete;

  bool ok() const { return ok_; }
  const std::string &error() const { return error_; }

  // Steps with the inputs the host gives for the next step index, at that
  // index's time.
  const std::array<double, 22> &Step(const OpenLoopHost &host) {
    const std::array<double, 22> inputs = host.Inputs(steps_);
    StepSession(session_, inputs.data(), outputs_.data(), StepTime(steps_));
    ++steps_;
    return outputs_;
  }
  const std::array<double, 22> &outputs() const { return outputs_; }
  // Index of the next step; the step just taken had index steps() - 1.
  int64_t steps() const { return steps_; }

 private:
  ControllerSession session_;
  std::array<double, 22> outputs_{};
  int64_t steps_ = 0;
  bool ok_ = false;
  std::string error_;
};

}  // namespace tarvelo::testing

#endif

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
    ok = library.Ok() &&
         StartSession(library, kDefaultParameterVector.data(), nullptr, 0.0, &session, &error, 0);
    if (!library.Ok()) error = library.error;
  }
  ~OpenLoopSession() { EndSession(&session); }
  OpenLoopSession(const OpenLoopSession &) = delete;
  OpenLoopSession &operator=(const OpenLoopSession &) = delete;

  bool Ok() const { return ok; }
  const std::string &Error() const { return error; }

  // Steps with the inputs the host gives for the next step index, at that
  // index's time.
  const std::array<double, 22> &Step(const OpenLoopHost &host) {
    const std::array<double, 22> inputs = host.Inputs(steps);
    StepSession(session, inputs.data(), outputs.data(), StepTime(steps));
    ++steps;
    return outputs;
  }
  const std::array<double, 22> &Outputs() const { return outputs; }
  // Index of the next step; the step just taken had index steps() - 1.
  int64_t Steps() const { return steps; }

 private:
  ControllerSession session;
  std::array<double, 22> outputs{};
  int64_t steps = 0;
  bool ok = false;
  std::string error;
};

}  // namespace tarvelo::testing

#endif

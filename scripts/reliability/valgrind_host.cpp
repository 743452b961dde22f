// A minimal host for the memory checker: opens the built library through the
// host loader, creates two instances with the default parameters, steps them
// through the traced first second and beyond with a balanced grid and a run
// command, and terminates them. Any invalid access or leak is the checker's
// to report; this program only drives.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tarvelo/parameters.h"
#include "tarvelo/tarvelo_dll.h"
#include "tarvelo_loader.h"

int main(int argc, char **argv) {
  using namespace tarvelo;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s LIBRARY [STEPS]\n", argv[0]);
    return 2;
  }
  const long steps = argc > 2 ? std::atol(argv[2]) : 30000;
  ControllerLibrary library;
  std::string error;
  if (!LoadControllerLibrary(argv[1], &library, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }

  double inputs[TARVELO_INPUT_COUNT] = {};
  double outputs[TARVELO_OUTPUT_COUNT] = {};
  ControllerSession sessions[2];
  for (ControllerSession &session : sessions) {
    if (!StartSession(library, kDefaultParameterVector.data(), inputs, 0.0, &session, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
  }
  for (long n = 1; n <= steps; ++n) {
    const double t = StepTime(n);
    for (int k = 0; k < 3; ++k) {
      inputs[k] = 0.28169 * std::sin(2.0 * M_PI * 50.0 * t - k * 2.0 * M_PI / 3.0);
      inputs[6 + k] = inputs[k];
    }
    inputs[12] = 0.55;
    inputs[17] = 1.0;
    inputs[21] = (n / 10000) % 2 == 0 ? 2.0 : 1.0;
    // A host that rewrites its storage area now and then: the guard speaks.
    if (n % 5000 == 0) sessions[1].storage[n % TARVELO_STORAGE_WORDS] += 1;
    for (ControllerSession &session : sessions) StepSession(session, inputs, outputs, t);
  }
  for (ControllerSession &session : sessions) EndSession(&session);
  UnloadControllerLibrary(&library);
  return 0;
}

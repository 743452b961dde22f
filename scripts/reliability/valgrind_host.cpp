// A minimal host for the memory checker: loads the built library, creates
// two instances, steps them through the traced first second and beyond
// with a balanced grid and a run command, and terminates them. Any invalid
// access or leak is the checker's to report; this program only drives.
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tarvelo/tarvelo_dll.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s LIBRARY [STEPS]\n", argv[0]);
    return 2;
  }
  const long steps = argc > 2 ? std::atol(argv[2]) : 30000;
  void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  auto init = reinterpret_cast<decltype(&InitTarveloDLL)>(dlsym(library, "InitTarveloDLL"));
  auto step = reinterpret_cast<decltype(&StepTarveloDLL)>(dlsym(library, "StepTarveloDLL"));
  auto terminate =
      reinterpret_cast<decltype(&TerminateTarveloDLL)>(dlsym(library, "TerminateTarveloDLL"));
  if (init == nullptr || step == nullptr || terminate == nullptr) return 2;

  const double parameters[TARVELO_PARAMETER_COUNT] = {
      0.25, 0.01, 0.25, 0.01, 0.05, 0.05, 0.05, 0.05, 0, 0,
      0.03, 0.001, 2.5, 0,    0,    0,    0,    0,    0, 1.100000023841858};
  double inputs[TARVELO_INPUT_COUNT] = {};
  double outputs[TARVELO_OUTPUT_COUNT] = {};
  uint32_t storage[2][TARVELO_STORAGE_WORDS] = {};
  HostInstance *instances[2] = {};
  for (int k = 0; k < 2; ++k) {
    init(&instances[k], 0, TARVELO_INPUT_COUNT, TARVELO_OUTPUT_COUNT, parameters, inputs,
         outputs, 1, storage[k], 0.0, 0.0);
  }
  for (long n = 1; n <= steps; ++n) {
    const double t = static_cast<double>(n) * 50e-6;
    for (int k = 0; k < 3; ++k) {
      inputs[k] = 0.28169 * std::sin(2.0 * M_PI * 50.0 * t - k * 2.0 * M_PI / 3.0);
      inputs[6 + k] = inputs[k];
    }
    inputs[12] = 0.55;
    inputs[17] = 1.0;
    inputs[21] = (n / 10000) % 2 == 0 ? 2.0 : 1.0;
    // A host that rewrites its storage area now and then: the guard speaks.
    if (n % 5000 == 0) storage[1][n % TARVELO_STORAGE_WORDS] += 1;
    for (int k = 0; k < 2; ++k) {
      step(instances[k], 0, inputs, outputs, 1, storage[k], t);
    }
  }
  for (HostInstance *instance : instances) terminate(instance);
  dlclose(library);
  return 0;
}

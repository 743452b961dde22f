// The C host loop that Controller.run is measured against: loads the library
// through the host loader, creates an instance with the first record's
// inputs, steps it once per record at index x 50 us, and prints the wall time
// of that loop on standard error (Init included, as in Controller.run on a fresh controller).
//
// usage: tarvelo_host_loop_bench LIBRARY RECORDS.bin OUTPUTS.bin [START_TIME [PASSES]]
//   RECORDS.bin: float64 records of 23 values (time, then the 22 inputs);
//   OUTPUTS.bin receives the 22 outputs of every step of the first pass.
//   Step k is at START_TIME + k x 50 us (START_TIME 0 by default; 1 or more
//   leaves out the trace files the library writes during the first second).
//   Further passes step the same instance over the same inputs again, the
//   times continuing; each pass's wall time is printed on a line of its own.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tarvelo_loader.h"

int main(int argc, char **argv) {
  using namespace tarvelo;
  if (argc < 4 || argc > 6) {
    std::fprintf(
        stderr,
        "usage: tarvelo_host_loop_bench LIBRARY RECORDS.bin OUTPUTS.bin [START_TIME [PASSES]]\n");
    return 2;
  }
  const double start = argc >= 5 ? std::strtod(argv[4], nullptr) : 0.0;
  const long passes = argc == 6 ? std::strtol(argv[5], nullptr, 10) : 1;
  std::ifstream in(argv[2], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const size_t steps = bytes.size() / (23 * sizeof(double));
  std::vector<double> records(steps * 23);
  std::copy(bytes.data(), bytes.data() + records.size() * sizeof(double),
            reinterpret_cast<char *>(records.data()));
  std::vector<double> inputs(steps * 22);
  for (size_t k = 0; k < steps; ++k)
    std::copy(&records[k * 23 + 1], &records[k * 23 + 23], &inputs[k * 22]);
  std::vector<double> outputs(steps * 22);

  ControllerLibrary library;
  std::string error;
  if (!LoadControllerLibrary(argv[1], &library, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  ControllerSession session;
  std::vector<double> seconds;
  std::vector<double> later(steps * 22);
  for (long pass = 0; pass < passes; ++pass) {
    double *out = pass == 0 ? outputs.data() : later.data();
    const int64_t first = pass * static_cast<int64_t>(steps);
    const auto started = std::chrono::steady_clock::now();
    if (pass == 0 && !StartSession(library, kDefaultParameterVector.data(), inputs.data(),
                                   start + StepTime(0), &session, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    for (size_t k = 0; k < steps; ++k) {
      StepSession(session, &inputs[k * 22], out + k * 22,
                  start + StepTime(first + static_cast<int64_t>(k)));
    }
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  EndSession(&session);
  std::ofstream(argv[3], std::ios::binary)
      .write(reinterpret_cast<const char *>(outputs.data()),
             static_cast<std::streamsize>(outputs.size() * sizeof(double)));
  // On standard error: the library writes its termination message to standard output.
  for (double s : seconds) std::fprintf(stderr, "%.6f\n", s);
  return 0;
}

// Continues a serialised FMU state in a process of its own: a fresh
// instance takes the state and steps on through recorded inputs.
//
//   tarvelo_fmu_continue FMU WORK STATE RECORDS.bin FIRST COUNT OUT.bin
// RECORDS.bin: float64 records of time and 22 inputs. Steps records
// FIRST .. FIRST+COUNT-1 and writes the 22 outputs of each to OUT.bin.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "fmu_importer.h"

using namespace tarvelo::fmi;

int main(int argc, char **argv) {
  if (argc != 8) {
    std::cerr << "usage: tarvelo_fmu_continue FMU WORK STATE RECORDS.bin FIRST COUNT OUT.bin\n";
    return 2;
  }
  auto read = [](const char *path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  };
  const std::vector<char> state = read(argv[3]);
  const std::vector<char> bytes = read(argv[4]);
  std::vector<double> records(bytes.size() / sizeof(double));
  std::copy(bytes.begin(), bytes.begin() + static_cast<long>(records.size() * sizeof(double)),
            reinterpret_cast<char *>(records.data()));
  const size_t first = std::strtoul(argv[5], nullptr, 10);
  const size_t count = std::strtoul(argv[6], nullptr, 10);

  FmuSession s;
  std::string error;
  if (!OpenFmu(argv[1], argv[2], &s, &error) || !Instantiate(s)) {
    std::cerr << "cannot open or instantiate: " << error << "\n";
    return 1;
  }
  void *copy = nullptr;
  if (Deserialize(s, state, &copy) != 0 || SetState(s, copy) != 0) {
    for (const LogRecord &r : s.log) std::cerr << r.message << "\n";
    return 1;
  }
  FreeState(s, &copy);
  std::FILE *out = std::fopen(argv[7], "wb");
  double outputs[22];
  for (size_t n = first; n < first + count && (n + 1) * 23 <= records.size(); ++n) {
    if (SetReals(s, s.inputs, &records[n * 23 + 1]) != 0 ||
        DoStep(s, records[0] + static_cast<double>(n) * 50e-6, 50e-6) != 0 ||
        GetReals(s, s.outputs, outputs) != 0) {
      for (const LogRecord &r : s.log) std::cerr << r.message << "\n";
      return 1;
    }
    std::fwrite(outputs, sizeof(double), 22, out);
  }
  std::fclose(out);
  CloseFmu(&s);
  return 0;
}

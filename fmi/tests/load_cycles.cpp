// Loads a model library through the host loader, finds one of its exports
// and unloads it again, CYCLES times: under valgrind, the memory in use at
// exit must not grow with the number of cycles (load_cycles_test.sh).
//   tarvelo_load_cycles CYCLES LIBRARY EXPORT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shared_library.h"

int main(int argc, char **argv) {
  if (argc != 4 || std::atoi(argv[1]) < 1) {
    std::fprintf(stderr, "usage: tarvelo_load_cycles CYCLES LIBRARY EXPORT\n");
    return 2;
  }
  const int cycles = std::atoi(argv[1]);
  for (int k = 0; k < cycles; ++k) {
    tarvelo::SharedLibrary library;
    std::string error;
    if (!tarvelo::OpenSharedLibrary(argv[2], &library, &error)) {
      std::fprintf(stderr, "tarvelo_load_cycles: %s\n", error.c_str());
      return 1;
    }
    const bool found = tarvelo::FindExport(library, argv[3]) != nullptr;
    tarvelo::CloseSharedLibrary(&library);
    if (!found) {
      std::fprintf(stderr, "tarvelo_load_cycles: %s exports no %s\n", argv[2], argv[3]);
      return 1;
    }
  }
  return 0;
}

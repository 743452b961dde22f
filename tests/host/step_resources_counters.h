// Counts heap allocations and file opens made while a window is armed.
//
// Allocations are seen process-wide: this test program replaces malloc,
// calloc, realloc and aligned_alloc (forwarding to the C library's own), so
// allocations the C and C++ runtimes make on the library's behalf count
// too. File opens, and the allocation functions an executable cannot
// replace for a library it loads later, are seen by redirecting the loaded
// library's own imports to counting wrappers.
#ifndef TARVELO_TESTS_HOST_STEP_RESOURCES_COUNTERS_H
#define TARVELO_TESTS_HOST_STEP_RESOURCES_COUNTERS_H

#include <cstdint>
#include <string>

namespace tarvelo::testing {

struct ResourceCounts {
  uint64_t allocations = 0;
  uint64_t fileOpens = 0;
};

// Zeroes the counts and starts counting.
void StartCounting();
// Stops counting and returns what was counted since StartCounting.
ResourceCounts StopCounting();

// Redirects the file-open and allocation imports of the library dlopen
// returned as handle to the counting wrappers. Returns an error message, or
// an empty string once done.
std::string WatchLibraryImports(void *handle);

}  // namespace tarvelo::testing

#endif

// Trace files that cannot be opened or cannot be written: the instance
// steps on, and its outputs are those of an instance whose files work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "support/process_state.h"
#include "support/reference_run.h"
#include "support/synthetic_grid.h"
#include "support/working_directory.h"
#include "tarvelo/parameters.h"
#include "tarvelo/tarvelo_dll.h"
#include "tarvelo_loader.h"

namespace tarvelo::testing {
namespace {

namespace fs = std::filesystem;

constexpr long kSteps = 30000;  // the traced first second and half a second more

// Runs one instance through the entry points in the current directory and
// returns every output of every step. The process-wide variables start
// from their load values, so runs in one process compare equal.
std::vector<double> RunInstance() {
  ResetProcessWideValues();
  GridInputs grid;
  double inputs[TARVELO_INPUT_COUNT] = {};
  double outputs[TARVELO_OUTPUT_COUNT] = {};
  uint32_t storage[TARVELO_STORAGE_WORDS] = {};
  grid.Fill(0, inputs);
  HostInstance *instance = nullptr;
  InitTarveloDLL(&instance, 0, TARVELO_INPUT_COUNT, TARVELO_OUTPUT_COUNT,
                 kDefaultParameterVector.data(), inputs, outputs, 1, storage, 0.0, 0.0);
  EXPECT_NE(instance, nullptr);
  std::vector<double> all;
  all.reserve(kSteps * TARVELO_OUTPUT_COUNT);
  for (long n = 1; n <= kSteps; ++n) {
    grid.Fill(n, inputs);
    EXPECT_EQ(StepTarveloDLL(instance, 0, inputs, outputs, 1, storage, StepTime(n)), 0);
    all.insert(all.end(), outputs, outputs + TARVELO_OUTPUT_COUNT);
  }
  EXPECT_EQ(TerminateTarveloDLL(instance), 0);
  return all;
}

// Changes into a folder for the object's lifetime.
class InFolder {
 public:
  explicit InFolder(const fs::path &folder) : previous(fs::current_path()) {
    fs::current_path(folder);
  }
  ~InFolder() { fs::current_path(previous); }

 private:
  fs::path previous;
};

struct TraceCase {
  const char *name;
  // Prepares the folder the instance runs in and returns it.
  std::function<fs::path(const fs::path &scratch)> prepare;
};

const TraceCase kCases[] = {
    // Both names are taken by folders: neither file can be opened.
    {"names taken by folders",
     [](const fs::path &scratch) {
       fs::create_directory(scratch / "TarveloDLLinput.txt");
       fs::create_directory(scratch / "TarveloDLLoutput.txt");
       return scratch;
     }},
    // A folder in which no one, not even the superuser, can create a file.
    {"folder that cannot be written", [](const fs::path &) { return fs::path("/proc"); }},
    // The files open, and every write fails for lack of space.
    {"full disk",
     [](const fs::path &scratch) {
       fs::create_symlink("/dev/full", scratch / "TarveloDLLinput.txt");
       fs::create_symlink("/dev/full", scratch / "TarveloDLLoutput.txt");
       return scratch;
     }},
};

TEST(TraceFailure, InstanceStepsOnWithUnchangedOutputs) {
  ScopedWorkingDirectory scratch;
  StdoutCapture console(scratch.Path() / "console.bin");
  const fs::path working = scratch.Path() / "working";
  fs::create_directory(working);
  std::vector<double> expected;
  {
    InFolder in(working);
    expected = RunInstance();
  }
  console.Finish();
  // The reference run did write its files.
  ASSERT_GT(fs::file_size(working / "TarveloDLLinput.txt"), 0u);
  ASSERT_GT(fs::file_size(working / "TarveloDLLoutput.txt"), 0u);

  for (const TraceCase &c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = scratch.Path() / c.name;
    fs::create_directory(folder);
    const fs::path runIn = c.prepare(folder);
    std::vector<double> actual;
    {
      StdoutCapture quiet(scratch.Path() / "console-case.bin");
      InFolder in(runIn);
      actual = RunInstance();
      quiet.Finish();
    }
    ASSERT_EQ(actual.size(), expected.size());
    size_t mismatches = 0;
    for (size_t k = 0; k < actual.size(); ++k) {
      if (!SameValue(actual[k], expected[k])) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_FALSE(fs::exists("/proc/TarveloDLLinput.txt"));
  }
}

}  // namespace
}  // namespace tarvelo::testing

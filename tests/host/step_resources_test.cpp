// A step must neither allocate nor open a file, traced or not: a host steps
// the library 20 000 times per simulated second. Every step of each scenario
// runs inside a counting window; Init runs inside one too, which proves the
// counters see the library's calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "step_resources_counters.h"
#include "support/loaded_library.h"
#include "support/reference_run.h"
#include "support/working_directory.h"

namespace tarvelo::testing {
namespace {

constexpr size_t kRecord = 23;  // time, then the 22 inputs
constexpr size_t kStartupSteps = 90000;
constexpr size_t kFirstSecondSteps = 20000;

const std::vector<double> &StartupRecords() {
  static const std::vector<double> kRecords =
      AsDoubles(ReadXz(std::string(TARVELO_GOLDEN_DIR) + "/golden_startup.bin.xz"));
  return kRecords;
}

// Multiplies the grid and converter-side voltages of steps [first, last).
void ScaleVoltages(std::vector<double> &records, size_t first, size_t last, double factor) {
  for (size_t k = first; k < last; ++k) {
    double *inputs = &records[k * kRecord + 1];
    for (int e : {0, 1, 2, 6, 7, 8}) inputs[e] *= factor;
  }
}

struct Scenario {
  const char *name;
  void (*shape)(std::vector<double> &records);
  long storageChangeStep;  // the host overwrites a storage word before it; -1: never
  int watchedOutput;       // must reach watchedValue on some step; -1: no check
  double watchedValue;
};

struct Observed {
  ResourceCounts init;
  ResourceCounts traced;
  ResourceCounts untraced;
  size_t tracedSteps = 0;
  size_t untracedSteps = 0;
  bool watchedValueSeen = false;
  double finalOutputs[TARVELO_OUTPUT_COUNT] = {};
  std::string console;
  std::string inputTrace;
};

void Add(ResourceCounts &total, const ResourceCounts &step) {
  total.allocations += step.allocations;
  total.fileOpens += step.fileOpens;
}

Observed RunScenario(const Scenario &scenario, const std::vector<double> &records) {
  Observed seen;
  LoadedLibrary library;
  EXPECT_TRUE(library.Ok());
  if (!library.Ok()) return seen;
  const std::string watch = WatchLibraryImports(library.library.handle);
  EXPECT_EQ(watch, "");
  ScopedWorkingDirectory folder;
  StdoutCapture capture(folder.Path() / "console.bin");
  uint32_t storage[TARVELO_STORAGE_WORDS] = {};
  double outputs[TARVELO_OUTPUT_COUNT] = {};
  HostInstance *instance = nullptr;
  StartCounting();
  library.init(&instance, 0, TARVELO_INPUT_COUNT, TARVELO_OUTPUT_COUNT,
               kDefaultParameterVector.data(), &records[1], outputs, 1, storage, records[0], 0.0);
  seen.init = StopCounting();
  const size_t steps = records.size() / kRecord;
  for (size_t k = 0; k < steps; ++k) {
    const double *record = &records[k * kRecord];
    if (static_cast<long>(k) == scenario.storageChangeStep) storage[7] ^= 0x5A5A5A5Au;
    const bool traced = record[0] < 1.0;
    StartCounting();
    library.step(instance, 0, record + 1, outputs, 1, storage, record[0]);
    const ResourceCounts counts = StopCounting();
    Add(traced ? seen.traced : seen.untraced, counts);
    ++(traced ? seen.tracedSteps : seen.untracedSteps);
    if (scenario.watchedOutput >= 0 && outputs[scenario.watchedOutput] == scenario.watchedValue) {
      seen.watchedValueSeen = true;
    }
  }
  for (int e = 0; e < TARVELO_OUTPUT_COUNT; ++e) seen.finalOutputs[e] = outputs[e];
  library.terminate(instance);
  seen.console = capture.Finish();
  seen.inputTrace = ReadFile("TarveloDLLinput.txt");
  return seen;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const Scenario kScenarios[] = {
    // Start-up, synchronisation and connection; the first second traced.
    {"StartupToConnected", [](std::vector<double> &) {}, -1, 3, -1.0},
    // A deep three-phase sag at 4.0 s: ride-through, its fault references
    // and the under-voltage protection.
    {"DeepSag", [](std::vector<double> &r) { ScaleVoltages(r, 80000, 84000, 0.3); }, -1, 6, 1.0},
    // A swell to 125 %: the high-voltage branch.
    {"Swell", [](std::vector<double> &r) { ScaleVoltages(r, 80000, 81000, 1.25); }, -1, 4, 1.0},
    // The host overwrites the storage area inside the trace window: the
    // step reports it on the console.
    {"StorageOverwrittenWhileTraced", [](std::vector<double> &) {}, 200, -1, 0.0},
    // Not-a-number inputs for 10 ms in connected operation.
    {"NotANumberInputs",
     [](std::vector<double> &r) {
       for (size_t k = 80000; k < 80200; ++k) {
         for (size_t e = 1; e < kRecord; ++e) r[k * kRecord + e] = kNaN;
       }
     },
     -1, -1, 0.0},
};

void PrintTo(const Scenario &scenario, std::ostream *out) { *out << scenario.name; }

class StepResources : public ::testing::TestWithParam<Scenario> {};

TEST_P(StepResources, StepsNeitherAllocateNorOpenFiles) {
  const Scenario &scenario = GetParam();
  std::vector<double> records = StartupRecords();
  ASSERT_EQ(records.size(), kStartupSteps * kRecord) << "reference run missing or unreadable";
  scenario.shape(records);
  const Observed seen = RunScenario(scenario, records);

  // Init allocates the instance and opens both trace files: if these were
  // not counted, nothing below would mean anything.
  ASSERT_EQ(seen.init.fileOpens, 2u);
  ASSERT_GE(seen.init.allocations, 2u);

  EXPECT_EQ(seen.tracedSteps, kFirstSecondSteps);
  EXPECT_EQ(seen.untracedSteps, kStartupSteps - kFirstSecondSteps);
  EXPECT_EQ(seen.traced.allocations, 0u);
  EXPECT_EQ(seen.traced.fileOpens, 0u);
  EXPECT_EQ(seen.untraced.allocations, 0u);
  EXPECT_EQ(seen.untraced.fileOpens, 0u);

  // The paths the scenario is about were taken.
  const size_t traceLines =
      static_cast<size_t>(std::count(seen.inputTrace.begin(), seen.inputTrace.end(), '\n'));
  EXPECT_EQ(traceLines, kFirstSecondSteps + 1);  // Init writes the first line
  if (scenario.watchedOutput >= 0) {
    EXPECT_TRUE(seen.watchedValueSeen)
        << "output " << scenario.watchedOutput << " never reached " << scenario.watchedValue;
  }
  if (scenario.storageChangeStep >= 0) {
    EXPECT_NE(seen.console.find("Tnow:"), std::string::npos) << "no storage-area report";
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, StepResources, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tarvelo::testing

// Replays the reference runs through the exported interface and compares
// every output bit for bit. Each test case runs in a process of its own
// (CTest), so the library's process-wide variables start at their load
// values, as they did for the reference runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/loaded_library.h"
#include "support/reference_run.h"

namespace tarvelo::testing {
namespace {

constexpr int kRecord = 23;  // time, then 22 inputs
constexpr int kOutputs = 22;

struct RunResult {
  std::vector<double> outputs;
  std::string inputTrace;
  std::string outputTrace;
  std::string console;
};

// Drives one instance the way the reference runs were made.
RunResult Replay(const std::vector<double> &records) {
  LoadedLibrary library;
  EXPECT_TRUE(library.ok());
  ScopedWorkingDirectory folder;
  StdoutCapture capture(folder.path() / "console.bin");
  const size_t steps = records.size() / kRecord;
  RunResult result;
  result.outputs.resize(steps * kOutputs);
  uint32_t storage[TARVELO_STORAGE_WORDS] = {};
  double initOutputs[kOutputs] = {};
  HostInstance *instance = nullptr;
  library.init(&instance, 0, 22, 22, kDefaultParameters, &records[1], initOutputs, 1, storage,
               records[0], 0.0);
  for (size_t k = 0; k < steps; ++k) {
    const double *record = &records[k * kRecord];
    library.step(instance, 0, record + 1, &result.outputs[k * kOutputs], 1, storage, record[0]);
  }
  library.terminate(instance);
  result.console = capture.Finish();
  result.inputTrace = ReadFile("TarveloDLLinput.txt");
  result.outputTrace = ReadFile("TarveloDLLoutput.txt");
  return result;
}

std::string Golden(const std::string &name) {
  return std::string(TARVELO_GOLDEN_DIR) + "/" + name;
}

void ExpectSameOutputs(const std::vector<double> &actual, const std::vector<double> &expected) {
  ASSERT_EQ(actual.size(), expected.size());
  int reported = 0;
  for (size_t k = 0; k < actual.size() && reported < 10; ++k) {
    if (!SameValue(actual[k], expected[k])) {
      ADD_FAILURE() << "step " << k / kOutputs << " output " << k % kOutputs << ": got "
                    << actual[k] << ", reference " << expected[k];
      ++reported;
    }
  }
}

TEST(ReferenceRun, StartupToConnectedOperationMatchesBitForBit) {
  const auto inputs = AsDoubles(ReadXz(Golden("golden_startup.bin.xz")));
  const auto expected = AsDoubles(ReadXz(Golden("golden_startup.out.bin.xz")));
  ASSERT_EQ(inputs.size(), 90000u * kRecord) << "reference run missing or unreadable";
  const RunResult result = Replay(inputs);
  ExpectSameOutputs(result.outputs, expected);
  // The run connects just after 3.1 s: element 3 becomes -1.
  EXPECT_EQ(result.outputs[(90000 - 1) * kOutputs + 3], -1.0);
}

TEST(ReferenceRun, TracedFirstStepsMatchOutputsTraceFilesAndConsole) {
  const auto inputs = AsDoubles(ReadXz(Golden("golden_trace.bin.xz")));
  const auto expected = AsDoubles(ReadXz(Golden("golden_trace.out.bin.xz")));
  ASSERT_EQ(inputs.size(), 1000u * kRecord);
  const RunResult result = Replay(inputs);
  ExpectSameOutputs(result.outputs, expected);
  EXPECT_EQ(result.inputTrace, ReadXz(Golden("golden_trace/TarveloDLLinput.txt.xz")));
  EXPECT_EQ(result.outputTrace, ReadXz(Golden("golden_trace/TarveloDLLoutput.txt.xz")));
  EXPECT_EQ(result.console, ReadFile(Golden("golden_trace/console.bin")));
}

}  // namespace
}  // namespace tarvelo::testing

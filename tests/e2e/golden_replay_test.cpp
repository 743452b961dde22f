// Replays the reference runs through the exported interface and compares
// the outputs bit for bit. Each test case runs in a process of its own
// (CTest), so the library's process-wide variables start at their load
// values, as they did for the reference runs.
//
// The reference runs were recorded with glibc's sine and cosine (its
// fused-multiply-add code path on x86-64), which is not correctly rounded:
// about one angle in seven hundred comes out one unit in the last place off.
// The library computes the correctly rounded values, so the long run
// follows the reference exactly until the first such angle (step 12579)
// and within rounding afterwards. A verification build that takes the C
// library's sine and cosine instead shows that everything else matches bit
// for bit over the whole run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/loaded_library.h"
#include "support/reference_run.h"
#include "support/working_directory.h"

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
RunResult Replay(const std::vector<double> &records, const char *libraryPath = TARVELO_DLL_PATH) {
  LoadedLibrary library(libraryPath);
  EXPECT_TRUE(library.Ok());
  ScopedWorkingDirectory folder;
  StdoutCapture capture(folder.Path() / "console.bin");
  const size_t steps = records.size() / kRecord;
  RunResult result;
  result.outputs.resize(steps * kOutputs);
  uint32_t storage[TARVELO_STORAGE_WORDS] = {};
  double initOutputs[kOutputs] = {};
  HostInstance *instance = nullptr;
  library.init(&instance, 0, 22, 22, kDefaultParameterVector.data(), &records[1], initOutputs, 1,
               storage, records[0], 0.0);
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

std::string Golden(const std::string &name) { return std::string(TARVELO_GOLDEN_DIR) + "/" + name; }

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

// The first step at which the reference's glibc sine or cosine differs from
// the correctly rounded value enough to change an output.
constexpr size_t kFirstAngleRoundingDifference = 12579;
constexpr int kDiscreteOutputs[] = {3, 4, 5, 6, 7, 10};

bool GlibcTakesItsFusedMultiplyAddPath() {
#if defined(__GLIBC__) && defined(__x86_64__)
  return __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

TEST(ReferenceRun, StartupMatchesBitForBitWithTheCLibrarySine) {
  if (!GlibcTakesItsFusedMultiplyAddPath()) {
    GTEST_SKIP() << "the reference sines come from glibc's fused-multiply-add path, "
                    "which this processor or C library does not take";
  }
  const auto inputs = AsDoubles(ReadXz(Golden("golden_startup.bin.xz")));
  const auto expected = AsDoubles(ReadXz(Golden("golden_startup.out.bin.xz")));
  ASSERT_EQ(inputs.size(), 90000u * kRecord) << "reference run missing or unreadable";
  const RunResult result = Replay(inputs, TARVELO_C_LIBRARY_TRIG_DLL_PATH);
  ExpectSameOutputs(result.outputs, expected);
  // The run connects at 2.585 s: element 3 becomes -1.
  EXPECT_EQ(result.outputs[(90000 - 1) * kOutputs + 3], -1.0);
}

TEST(ReferenceRun, StartupWithCorrectlyRoundedSineDiffersOnlyInTheLastBits) {
  const auto inputs = AsDoubles(ReadXz(Golden("golden_startup.bin.xz")));
  const auto expected = AsDoubles(ReadXz(Golden("golden_startup.out.bin.xz")));
  ASSERT_EQ(inputs.size(), 90000u * kRecord) << "reference run missing or unreadable";
  const RunResult result = Replay(inputs);
  ASSERT_EQ(result.outputs.size(), expected.size());
  const size_t exactValues = kFirstAngleRoundingDifference * kOutputs;
  ExpectSameOutputs(
      std::vector<double>(result.outputs.begin(), result.outputs.begin() + exactValues),
      std::vector<double>(expected.begin(), expected.begin() + exactValues));
  // Each output's full scale over the run, for a tolerance of rounding size.
  double scale[kOutputs] = {};
  for (size_t k = 0; k < expected.size(); ++k) {
    scale[k % kOutputs] = std::max(scale[k % kOutputs], std::fabs(expected[k]));
  }
  int reported = 0;
  for (size_t k = exactValues; k < expected.size() && reported < 10; ++k) {
    const int element = static_cast<int>(k % kOutputs);
    const bool discrete = std::find(std::begin(kDiscreteOutputs), std::end(kDiscreteOutputs),
                                    element) != std::end(kDiscreteOutputs);
    const double tolerance = discrete ? 0.0 : 1e-12 * std::max(1.0, scale[element]);
    if (!(std::fabs(result.outputs[k] - expected[k]) <= tolerance)) {
      ADD_FAILURE() << "step " << k / kOutputs << " output " << element << ": got "
                    << result.outputs[k] << ", reference " << expected[k];
      ++reported;
    }
  }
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

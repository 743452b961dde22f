// The reference runs through Tarvelo_CIGRE, driven by the C test host in a
// process of its own (the controller's process-wide values start at their
// load values, as they did when the runs were made), compared bit for bit
// with the reference outputs and with Tarvelo_DLL replaying the same inputs
// in this test's own fresh process. Snapshots are taken by the host and
// continued by another host process.
#include "support/reference_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/loaded_library.h"
#include "support/working_directory.h"
#include "tarvelo/parameters.h"

namespace tarvelo::cigre::testing {
namespace {

using tarvelo::testing::AsDoubles;
using tarvelo::testing::LoadedLibrary;
using tarvelo::testing::ReadFile;
using tarvelo::testing::ReadXz;
using tarvelo::testing::SameValue;
using tarvelo::testing::ScopedWorkingDirectory;

constexpr int kRecord = 23;
constexpr int kOutputs = 22;
// Where glibc's sine, which the reference runs used, first differs from the
// correctly rounded one the library computes (see tests/e2e).
constexpr size_t kFirstAngleRoundingDifference = 12579;

std::string Golden(const std::string &name) { return std::string(TARVELO_GOLDEN_DIR) + "/" + name; }

// Runs the host in the working directory; its standard output goes to
// console.bin there. Returns the exit status.
int RunHost(const std::string &arguments) {
  const std::string command = std::string("'") + TARVELO_CIGRE_HOST_PATH + "' --library '" +
                              TARVELO_CIGRE_PATH + "' " + arguments + " > console.bin";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Decompress(const std::string &from, const std::string &to) {
  ASSERT_EQ(std::system(("xz -dc '" + from + "' > '" + to + "'").c_str()), 0) << from;
}

std::vector<double> ReadDoubles(const std::string &path) { return AsDoubles(ReadFile(path)); }

// Tarvelo_DLL driven as the reference runs were made, in this process.
std::vector<double> ReplayThroughTarveloDll(const std::vector<double> &records) {
  LoadedLibrary library(TARVELO_DLL_PATH);
  EXPECT_TRUE(library.Ok());
  const size_t steps = records.size() / kRecord;
  std::vector<double> outputs(steps * kOutputs);
  uint32_t storage[TARVELO_STORAGE_WORDS] = {};
  double initOutputs[kOutputs] = {};
  HostInstance *instance = nullptr;
  library.init(&instance, 0, 22, 22, kDefaultParameterVector.data(), &records[1], initOutputs, 1,
               storage, records[0], 0.0);
  for (size_t k = 0; k < steps; ++k) {
    library.step(instance, 0, &records[k * kRecord + 1], &outputs[k * kOutputs], 1, storage,
                 records[k * kRecord]);
  }
  library.terminate(instance);
  return outputs;
}

void ExpectSameOutputs(const std::vector<double> &actual, const std::vector<double> &expected,
                       size_t firstStep = 0) {
  ASSERT_EQ(actual.size(), expected.size());
  int reported = 0;
  for (size_t k = 0; k < actual.size() && reported < 10; ++k) {
    if (!SameValue(actual[k], expected[k])) {
      ADD_FAILURE() << "step " << firstStep + k / kOutputs << " output " << k % kOutputs << ": got "
                    << actual[k] << ", expected " << expected[k];
      ++reported;
    }
  }
}

TEST(CigreReferenceRun, TracedFirstStepsMatchOutputsTraceFilesAndConsole) {
  ScopedWorkingDirectory folder;
  Decompress(Golden("golden_trace.bin.xz"), "input.bin");
  ASSERT_EQ(RunHost("--run input.bin -o out.bin"), 0);
  ExpectSameOutputs(ReadDoubles("out.bin"), AsDoubles(ReadXz(Golden("golden_trace.out.bin.xz"))));
  EXPECT_EQ(ReadFile("TarveloDLLinput.txt"), ReadXz(Golden("golden_trace/TarveloDLLinput.txt.xz")));
  EXPECT_EQ(ReadFile("TarveloDLLoutput.txt"),
            ReadXz(Golden("golden_trace/TarveloDLLoutput.txt.xz")));
  EXPECT_EQ(ReadFile("console.bin"), ReadFile(Golden("golden_trace/console.bin")));
}

TEST(CigreReferenceRun, TraceFilesSwitchedOffWriteNothingAndChangeNoOutput) {
  ScopedWorkingDirectory folder;
  Decompress(Golden("golden_trace.bin.xz"), "input.bin");
  ASSERT_EQ(RunHost("--run input.bin -o out.bin --set trace_files=0"), 0);
  ExpectSameOutputs(ReadDoubles("out.bin"), AsDoubles(ReadXz(Golden("golden_trace.out.bin.xz"))));
  EXPECT_FALSE(std::filesystem::exists("TarveloDLLinput.txt"));
  EXPECT_FALSE(std::filesystem::exists("TarveloDLLoutput.txt"));
  EXPECT_EQ(ReadFile("console.bin"), ReadFile(Golden("golden_trace/console.bin")));
}

// The long run matches Tarvelo_DLL bit for bit over all 90 000 steps, and
// the reference bit for bit up to the first angle where the reference's
// sine is not correctly rounded (tests/e2e explains the tolerance after it).
TEST(CigreReferenceRun, StartupMatchesTarveloDllBitForBit) {
  ScopedWorkingDirectory folder;
  Decompress(Golden("golden_startup.bin.xz"), "input.bin");
  ASSERT_EQ(RunHost("--run input.bin -o out.bin"), 0);
  const std::vector<double> outputs = ReadDoubles("out.bin");
  const std::vector<double> records = ReadDoubles("input.bin");
  ASSERT_EQ(records.size(), 90000u * kRecord);
  ExpectSameOutputs(outputs, ReplayThroughTarveloDll(records));
  const std::vector<double> reference = AsDoubles(ReadXz(Golden("golden_startup.out.bin.xz")));
  const size_t exact = kFirstAngleRoundingDifference * kOutputs;
  ASSERT_GE(outputs.size(), exact);
  ExpectSameOutputs(std::vector<double>(outputs.begin(), outputs.begin() + exact),
                    std::vector<double>(reference.begin(), reference.begin() + exact));
  EXPECT_EQ(outputs[(90000 - 1) * kOutputs + 3], -1.0);  // connected at 2.585 s
}

struct SnapshotCase {
  const char *name;
  const char *input;  // a reference run, or "full" for the generated scenario
  long step;          // the snapshot is taken before this step
};

void PrintTo(const SnapshotCase &c, std::ostream *out) {
  *out << c.input << ", before step " << c.step;
}

class CigreSnapshot : public ::testing::TestWithParam<SnapshotCase> {};

// A snapshot taken by one host process and continued by another continues
// bit for bit to the end of the run; the uninterrupted run itself matches
// Tarvelo_DLL.
TEST_P(CigreSnapshot, ContinuesBitForBitInANewProcess) {
  const SnapshotCase &c = GetParam();
  ScopedWorkingDirectory folder;
  if (std::string(c.input) == "full") {
#ifndef TARVELO_SCENARIO_GENERATOR_PATH
    GTEST_SKIP() << "the scenario generator (win/tests) is not built";
#else
    ASSERT_EQ(std::system("'" TARVELO_SCENARIO_GENERATOR_PATH "' full input.bin"), 0);
#endif
  } else {
    Decompress(Golden(c.input), "input.bin");
  }
  ASSERT_EQ(RunHost("--run input.bin -o whole.bin --snapshot-at " + std::to_string(c.step) +
                    " snapshot.bin"),
            0);
  ASSERT_EQ(RunHost("--run input.bin -o continued.bin --from snapshot.bin"), 0);
  const std::vector<double> whole = ReadDoubles("whole.bin");
  const std::vector<double> continued = ReadDoubles("continued.bin");
  const size_t skipped = static_cast<size_t>(c.step) * kOutputs;
  ASSERT_GT(whole.size(), skipped);
  ExpectSameOutputs(continued, std::vector<double>(whole.begin() + skipped, whole.end()), c.step);
  if (std::string(c.name) == "InsideASag") {
    EXPECT_EQ(whole[skipped - kOutputs + 6], 1.0) << "ride-through is not active at the snapshot";
  }
  ExpectSameOutputs(whole, ReplayThroughTarveloDll(ReadDoubles("input.bin")));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CigreSnapshot,
    ::testing::Values(SnapshotCase{"InsideTheTracedSecond", "golden_trace.bin.xz", 600},
                      // 1.5 s: synchronising, before the breaker closes at 2.585 s.
                      SnapshotCase{"InsideStartUp", "golden_startup.bin.xz", 30000},
                      // 4.7 s: inside the sag to 0.5 pu from 4.6 s to 4.9 s.
                      SnapshotCase{"InsideASag", "full", 94000}),
    [](const ::testing::TestParamInfo<SnapshotCase> &info) { return info.param.name; });

}  // namespace
}  // namespace tarvelo::cigre::testing

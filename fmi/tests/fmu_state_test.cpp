// FMU state: get, set, serialise and deserialise continue bit for bit, in
// the same instance, in another instance of the same process, and in a new
// process; every instance keeps its own copy of the controller's
// process-wide values; states of another build are refused.
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

#include "fmu_test_support.h"

extern char **environ;

namespace tarvelo::fmi::testing {
namespace {

// Saved after the ride-through support and start-up windows have run, so
// the process-wide values differ from their load values.
constexpr size_t kSavedAt = 52000;
constexpr size_t kContinue = 6000;

class FmuState : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    records = AsDoubles(ReadGolden("golden_startup.bin.xz"));
    ASSERT_EQ(records.size(), 90000u * kRecord);
  }
  void StartRun(FmuSession &s) {
    ASSERT_TRUE(Instantiate(s)) << LogText(s);
    ASSERT_EQ(Start(s, nullptr, false, records[0], &records[1]), 0) << LogText(s);
  }
  std::vector<double> records;
};

TEST_P(FmuState, SetStateContinuesBitForBitAndTheCopyStaysReusable) {
  OpenedFmu fmu(GetParam());
  FmuSession &s = fmu.session;
  StartRun(s);
  FmuSteps(s, records, 0, kSavedAt);
  void *state = nullptr;
  ASSERT_EQ(GetState(s, &state), 0);
  const std::vector<double> first = FmuSteps(s, records, kSavedAt, kContinue);
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(SetState(s, state), 0) << LogText(s);
    ExpectSameOutputs(FmuSteps(s, records, kSavedAt, kContinue), first);
  }
  ASSERT_EQ(FreeState(s, &state), 0);
  EXPECT_EQ(state, nullptr);
  // And it is the library's continuation.
  const std::vector<double> library = LibraryRun(records, kSavedAt + kContinue);
  ExpectSameOutputs(first,
                    std::vector<double>(library.begin() + kSavedAt * kOutputs, library.end()));
}

// Two instances side by side, stepped in turns: each gives what it gives
// alone, as controllers in two processes would. A second instance taking a
// serialised state of the first continues it exactly, while the first goes
// on with other inputs.
TEST_P(FmuState, InstancesKeepTheirOwnProcessWideValues) {
  const std::vector<double> solo = LibraryRun(records, kSavedAt + kContinue);
  OpenedFmu fmu(GetParam());
  FmuSession &a = fmu.session;
  FmuSession b;  // the same library, a second instance
  b.description = a.description;
  b.folder = a.folder;
  b.fmi2 = a.fmi2;
  b.fmi3 = a.fmi3;
  b.inputs = a.inputs;
  b.outputs = a.outputs;
  b.parameters = a.parameters;
  b.parameterStarts = a.parameterStarts;
  b.traceFilesReference = a.traceFilesReference;
  StartRun(a);
  StartRun(b);
  std::vector<double> outA, outB;
  // b runs on a quiet grid (all inputs zero); a on the reference inputs.
  const std::vector<double> quiet(kRecord, 0.0);
  for (size_t k = 0; k < kSavedAt; k += 1000) {
    const auto stepA = FmuSteps(a, records, k, 1000);
    outA.insert(outA.end(), stepA.begin(), stepA.end());
    for (size_t n = k; n < k + 1000; ++n) {
      ASSERT_EQ(SetReals(b, b.inputs, &quiet[1]), 0);
      ASSERT_EQ(DoStep(b, static_cast<double>(n) * kStep, kStep), 0) << LogText(b);
    }
  }
  ExpectSameOutputs(outA, std::vector<double>(solo.begin(), solo.begin() + kSavedAt * kOutputs));

  void *state = nullptr;
  std::vector<char> serialised;
  ASSERT_EQ(GetState(a, &state), 0);
  ASSERT_EQ(Serialize(a, state, &serialised), 0);
  ASSERT_EQ(FreeState(a, &state), 0);
  ASSERT_EQ(Deserialize(b, serialised, &state), 0) << LogText(b);
  ASSERT_EQ(SetState(b, state), 0) << LogText(b);
  ASSERT_EQ(FreeState(b, &state), 0);
  // a leaves the reference inputs; b continues them.
  for (size_t n = kSavedAt; n < kSavedAt + kContinue; ++n) {
    ASSERT_EQ(SetReals(a, a.inputs, &quiet[1]), 0);
    ASSERT_EQ(DoStep(a, static_cast<double>(n) * kStep, kStep), 0) << LogText(a);
    const auto stepB = FmuSteps(b, records, n, 1);
    outB.insert(outB.end(), stepB.begin(), stepB.end());
  }
  ExpectSameOutputs(outB, std::vector<double>(solo.begin() + kSavedAt * kOutputs, solo.end()));
  FreeInstance(b);
}

// Instances stepped from two threads at once share nothing: each still
// gives its solo run.
TEST_P(FmuState, InstancesSteppedFromTwoThreadsStayIndependent) {
  constexpr size_t kSteps = 30000;
  const std::vector<double> solo = LibraryRun(records, kSteps);
  OpenedFmu fmu(GetParam());
  FmuSession &a = fmu.session;
  FmuSession b;
  b.description = a.description;
  b.folder = a.folder;
  b.fmi2 = a.fmi2;
  b.fmi3 = a.fmi3;
  b.inputs = a.inputs;
  b.outputs = a.outputs;
  b.parameters = a.parameters;
  b.parameterStarts = a.parameterStarts;
  b.traceFilesReference = a.traceFilesReference;
  StartRun(a);
  StartRun(b);
  std::vector<double> outA, outB;
  std::thread other([&] { outB = FmuSteps(b, records, 0, kSteps); });
  outA = FmuSteps(a, records, 0, kSteps);
  other.join();
  ExpectSameOutputs(outA, solo);
  ExpectSameOutputs(outB, solo);
  FreeInstance(b);
}

TEST_P(FmuState, SerialisedStateContinuesInANewProcess) {
  OpenedFmu fmu(GetParam());
  FmuSession &s = fmu.session;
  StartRun(s);
  FmuSteps(s, records, 0, kSavedAt);
  void *state = nullptr;
  std::vector<char> serialised;
  ASSERT_EQ(GetState(s, &state), 0);
  ASSERT_EQ(Serialize(s, state, &serialised), 0);
  ASSERT_EQ(FreeState(s, &state), 0);
  const std::vector<double> expected = FmuSteps(s, records, kSavedAt, kContinue);
  {
    std::ofstream("state.bin", std::ios::binary)
        .write(serialised.data(), static_cast<std::streamsize>(serialised.size()));
    std::ofstream("records.bin", std::ios::binary)
        .write(reinterpret_cast<const char *>(records.data()),
               static_cast<std::streamsize>((kSavedAt + kContinue) * kRecord * sizeof(double)));
  }
  const std::string first = std::to_string(kSavedAt), count = std::to_string(kContinue);
  const std::string work = (fmu.folder.Path() / "other").string();
  std::vector<std::string> arguments = {
      TARVELO_FMU_CONTINUE, FmuPath(GetParam()), work, "state.bin", "records.bin", first, count,
      "continued.bin"};
  std::vector<char *> argv;
  for (std::string &a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ExpectSameOutputs(AsDoubles(ReadFile("continued.bin")), expected);
}

// fmi2Reset / fmi3Reset: the run from the start again, the process-wide
// values included, gives the first run's outputs.
TEST_P(FmuState, ResetRepeatsTheRunExactly) {
  OpenedFmu fmu(GetParam());
  FmuSession &s = fmu.session;
  StartRun(s);
  const std::vector<double> first = FmuSteps(s, records, 0, kSavedAt);
  ASSERT_EQ(Reset(s), 0);
  ASSERT_EQ(Start(s, nullptr, false, records[0], &records[1]), 0) << LogText(s);
  ExpectSameOutputs(FmuSteps(s, records, 0, kSavedAt), first);
}

TEST_P(FmuState, StatesOfOtherBuildsOrDamagedAreRefused) {
  OpenedFmu fmu(GetParam());
  FmuSession &s = fmu.session;
  StartRun(s);
  FmuSteps(s, records, 0, 100);
  void *state = nullptr;
  std::vector<char> good;
  ASSERT_EQ(GetState(s, &state), 0);
  ASSERT_EQ(Serialize(s, state, &good), 0);
  ASSERT_EQ(FreeState(s, &state), 0);
  struct Case {
    const char *what;
    std::vector<char> bytes;
    const char *logged;
  };
  std::vector<Case> cases;
  std::vector<char> otherToken = good;
  otherToken[8] ^= 0x01;  // the token hash follows magic and format version
  cases.push_back({"another build's token", otherToken, "another build"});
  cases.push_back({"truncated", std::vector<char>(good.begin(), good.end() - 1), "expected"});
  cases.push_back({"not a state", std::vector<char>(good.size(), 'x'), "not an FMU state"});
  cases.push_back({"empty", {}, "too short"});
  for (const Case &c : cases) {
    s.log.clear();
    void *copy = nullptr;
    EXPECT_EQ(Deserialize(s, c.bytes, &copy), 3) << c.what;
    EXPECT_EQ(copy, nullptr) << c.what;
    EXPECT_TRUE(Logged(s, c.logged)) << c.what << ": " << LogText(s);
    ASSERT_EQ(Reset(s), 0);  // the refusal left the instance in the error state
    ASSERT_EQ(Start(s, nullptr, false, records[0], &records[1]), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Fmi, FmuState, ::testing::Values(2, 3),
                         [](const auto &info) { return "Fmi" + std::to_string(info.param); });

}  // namespace
}  // namespace tarvelo::fmi::testing

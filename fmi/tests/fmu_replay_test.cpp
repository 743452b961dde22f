// The reference runs replayed through each FMU with our importer, compared
// bit for bit with the reference outputs and trace files and with the
// controller library driven the same way. Every case runs in a process of
// its own (CTest), so the library's process-wide values start at their load
// values, as they did for the reference runs.
#include <array>
#include <filesystem>

#include "fmu_test_support.h"

namespace tarvelo::fmi::testing {
namespace {

class FmuReplay : public ::testing::TestWithParam<int> {};

TEST_P(FmuReplay, TracedRunGivesTheReferenceOutputsAndTraceFiles) {
  const auto records = AsDoubles(ReadGolden("golden_trace.bin.xz"));
  const auto expected = AsDoubles(ReadGolden("golden_trace.out.bin.xz"));
  ASSERT_EQ(records.size(), 1000u * kRecord);
  OpenedFmu fmu(GetParam());
  FmuSession &s = fmu.session;
  ASSERT_TRUE(Instantiate(s)) << LogText(s);
  ASSERT_EQ(Start(s, nullptr, true, records[0], &records[1]), 0) << LogText(s);
  const std::vector<double> outputs = FmuSteps(s, records, 0, 1000);
  ASSERT_EQ(Terminate(s), 0);  // completes the trace files
  ExpectSameOutputs(outputs, expected);
  EXPECT_EQ(ReadFile("TarveloDLLinput.txt"), ReadGolden("golden_trace/TarveloDLLinput.txt.xz"));
  EXPECT_EQ(ReadFile("TarveloDLLoutput.txt"), ReadGolden("golden_trace/TarveloDLLoutput.txt.xz"));
}

TEST_P(FmuReplay, StartupRunEqualsTheLibraryBitForBit) {
  const auto records = AsDoubles(ReadGolden("golden_startup.bin.xz"));
  ASSERT_EQ(records.size(), 90000u * kRecord);
  OpenedFmu fmu(GetParam());
  FmuSession &s = fmu.session;
  ASSERT_TRUE(Instantiate(s)) << LogText(s);
  ASSERT_EQ(Start(s, nullptr, false, records[0], &records[1]), 0) << LogText(s);
  const std::vector<double> outputs = FmuSteps(s, records, 0, 90000);
  // Trace files only when asked for.
  EXPECT_FALSE(std::filesystem::exists("TarveloDLLinput.txt"));
  EXPECT_FALSE(std::filesystem::exists("TarveloDLLoutput.txt"));
  ExpectSameOutputs(outputs, LibraryRun(records, 90000));
  // The run connects at 2.585 s: the breaker command is -1 at the end.
  EXPECT_EQ(outputs[(90000 - 1) * kOutputs + 3], -1.0);
}

// Communication steps of 1 ms run 20 controller steps with the inputs held:
// the library given each 20th record held for 20 steps.
TEST_P(FmuReplay, LongCommunicationStepsRunHeldInputs) {
  const auto records = AsDoubles(ReadGolden("golden_startup.bin.xz"));
  ASSERT_EQ(records.size(), 90000u * kRecord);
  constexpr size_t kHold = 20;
  constexpr size_t kSteps = 60000;  // through connection at 2.585 s
  const std::vector<double> library = LibraryRun(records, kSteps, kHold);
  OpenedFmu fmu(GetParam());
  FmuSession &s = fmu.session;
  ASSERT_TRUE(Instantiate(s));
  ASSERT_EQ(Start(s, nullptr, false, records[0], &records[1]), 0) << LogText(s);
  const double h = kHold * kStep;  // 0.001 s, not exactly 20 x 5e-05 in binary
  double outputs[kOutputs];
  for (size_t k = 0; k < kSteps / kHold; ++k) {
    ASSERT_EQ(SetReals(s, s.inputs, &records[k * kHold * kRecord + 1]), 0);
    ASSERT_EQ(DoStep(s, static_cast<double>(k) * h, h), 0) << LogText(s);
    ASSERT_EQ(GetReals(s, s.outputs, outputs), 0);
    const size_t last = (k + 1) * kHold - 1;
    for (int e = 0; e < kOutputs; ++e)
      ASSERT_TRUE(SameValue(outputs[e], library[last * kOutputs + e]))
          << "communication step " << k << " output " << e;
  }
  EXPECT_EQ(outputs[3], -1.0);
}

// Every parameter set through its value reference reaches its element of
// the library's parameter vector: each gain the controller reads, changed
// within its range, gives the library's outputs with the same vector.
TEST_P(FmuReplay, ParametersReachTheirElements) {
  const auto records = AsDoubles(ReadGolden("golden_startup.bin.xz"));
  ASSERT_EQ(records.size(), 90000u * kRecord);
  constexpr size_t kSteps = 70000;  // through connection and the power commands' start
  std::array<double, TARVELO_PARAMETER_COUNT> parameters = kDefaultParameterVector;
  const double changed[TARVELO_PARAMETER_COUNT] = {0.3,   0.012, 0.2,  0.008, 0.04,   0.06, 0.045,
                                                   0.055, 1.0,   -2.0, 0.025, 0.0012, 2.0,  3.0,
                                                   4.0,   5.0,   6.0,  7.0,   8.0,    1.12};
  std::copy(std::begin(changed), std::end(changed), parameters.begin());
  OpenedFmu fmu(GetParam());
  FmuSession &s = fmu.session;
  ASSERT_TRUE(Instantiate(s));
  ASSERT_EQ(Start(s, parameters.data(), false, records[0], &records[1]), 0) << LogText(s);
  const std::vector<double> outputs = FmuSteps(s, records, 0, kSteps);
  ExpectSameOutputs(outputs, LibraryRun(records, kSteps, 1, parameters.data()));
  // And they make a difference: the default run differs.
  EXPECT_NE(outputs, LibraryRun(records, kSteps));
}

INSTANTIATE_TEST_SUITE_P(Fmi, FmuReplay, ::testing::Values(2, 3),
                         [](const auto &info) { return "Fmi" + std::to_string(info.param); });

}  // namespace
}  // namespace tarvelo::fmi::testing

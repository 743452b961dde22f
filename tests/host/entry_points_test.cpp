// The three exported entry points as a host sees them: results, trace lines,
// console bytes, and what Init and a null instance leave alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "frame/controller.h"
#include "support/entry_point_session.h"
#include "support/in_process_controller.h"

namespace tarvelo::testing {
namespace {

TEST(EntryPoints, InitThenTerminateWritesOneLinePerFileAndTheTerminationBytes) {
  EntryPointSession host;
  host.inputs[0] = 1.0;
  host.inputs[1] = -2.0;
  host.outputs[0] = 2.5;
  host.outputs[1] = -0.5;
  host.outputs[2] = 0.0;
  // The two numbers after the time are the counts of inputs and outputs traced: the lines below
  // hold inputs 0 and 1 and outputs 0 to 2.
  EXPECT_EQ(host.Init(0.5, 2, 3), 0);
  EXPECT_EQ(host.Terminate(), 0);
  EXPECT_EQ(host.Console(), kTerminationBytes);
  // Each field ends in a comma and uses eight decimals with a three-digit exponent, so -2.0 prints
  // as -2.00000000e+000. Input lines put two spaces after the time field; output lines put none.
  EXPECT_EQ(host.InputTrace(), "0.50000000,  1.00000000e+000,-2.00000000e+000,\n");
  EXPECT_EQ(host.OutputTrace(), "0.50000000,2.50000000e+000,-5.00000000e-001,0.00000000e+000,\n");
}

TEST(EntryPoints, InitLeavesItsOutputsArrayUntouched) {
  EntryPointSession host;
  for (int k = 0; k < TARVELO_OUTPUT_COUNT; ++k) host.outputs[k] = 1000.0 + k * 0.125;
  // A sentinel and negative infinity sit among ordinary values, so a write of any kind would
  // change the bytes that memcmp compares.
  host.outputs[4] = Sentinel();
  host.outputs[7] = -std::numeric_limits<double>::infinity();
  double before[TARVELO_OUTPUT_COUNT];
  std::memcpy(before, host.outputs, sizeof before);
  host.Init(0.0);
  EXPECT_EQ(std::memcmp(before, host.outputs, sizeof before), 0);
  host.Terminate();
  EXPECT_EQ(std::memcmp(before, host.outputs, sizeof before), 0);
  // The values appear in the first output line only.
  const auto lines = Lines(host.OutputTrace());
  ASSERT_EQ(lines.size(), 1u);
  // The 27 characters are the 11 of "0.00000000," plus the 16 of output 0. That is 1000.0 + 0 *
  // 0.125, printed as 1.00000000e+003.
  EXPECT_EQ(lines[0].substr(0, 27), "0.00000000,1.00000000e+003,");
}

TEST(EntryPoints, NonPositiveCountsGiveTimeOnlyLinesAndStillAllOutputs) {
  // Zero, a negative count and the most negative int32 all trace no values. The Init line and four
  // step lines still give five lines per file, and each step still fills every output.
  for (int32_t count : {0, -1, std::numeric_limits<int32_t>::min()}) {
    SCOPED_TRACE(count);
    EntryPointSession host;
    host.inputs[0] = 0.25;
    host.Init(0.0, count, count);
    for (int k = 1; k <= 4; ++k) {
      host.Step(k * 0.00005);
      for (int e = 0; e < TARVELO_OUTPUT_COUNT; ++e) EXPECT_FALSE(IsSentinel(host.outputs[e])) << e;
    }
    host.Terminate();
    EXPECT_EQ(host.InputTrace(),
              "0.00000000,  \n0.00005000,  \n0.00010000,  \n0.00015000,  \n0.00020000,  \n");
    EXPECT_EQ(host.OutputTrace(),
              "0.00000000,\n0.00005000,\n0.00010000,\n0.00015000,\n0.00020000,\n");
  }
}

TEST(EntryPoints, InitAtTimeFiveStillWritesTheFirstLinesButNoStepLines) {
  EntryPointSession host;
  host.inputs[0] = 0.5;
  host.outputs[0] = -1.0;
  // The Init lines appear with the values at time 5.0, but the steps at 5.00005 and 5.0001 add no
  // line to either file.
  host.Init(5.0, 1, 1);
  host.Step(5.00005);
  host.Step(5.0001);
  host.Terminate();
  EXPECT_EQ(host.InputTrace(), "5.00000000,  5.00000000e-001,\n");
  EXPECT_EQ(host.OutputTrace(), "5.00000000,-1.00000000e+000,\n");
}

TEST(EntryPoints, StepLinesHoldTheStepsInputsAndTheOutputsItLeft) {
  EntryPointSession host;
  // Init traces 12 outputs, so the step's output line ends with element 11, which holds this 0.75.
  host.parameters[2] = 0.75;  // shows up as output element 11 before any task runs
  host.Init(0.0, 1, 12);
  host.inputs[0] = -0.125;
  host.Step(0.00005);
  host.Terminate();
  const auto input = Lines(host.InputTrace());
  const auto output = Lines(host.OutputTrace());
  ASSERT_EQ(input.size(), 2u);
  ASSERT_EQ(output.size(), 2u);
  // The input is changed after Init, so the step line shows -0.125 while the Init line keeps the
  // earlier value.
  EXPECT_EQ(input[1], "0.00005000,  -1.25000000e-001,\n");
  EXPECT_EQ(output[1],
            "0.00005000,0.00000000e+000,0.00000000e+000,0.00000000e+000,0.00000000e+000,"
            "0.00000000e+000,0.00000000e+000,0.00000000e+000,0.00000000e+000,0.00000000e+000,"
            "0.00000000e+000,0.00000000e+000,7.50000000e-001,\n");
}

TEST(EntryPoints, NullInstanceIsIgnoredByStepAndTerminate) {
  EntryPointSession host;
  double outputs[TARVELO_OUTPUT_COUNT];
  for (double &o : outputs) o = Sentinel();
  uint32_t storage[TARVELO_STORAGE_WORDS];
  for (int k = 0; k < TARVELO_STORAGE_WORDS; ++k) storage[k] = 0xA5A50000u + k;
  const double inputs[TARVELO_INPUT_COUNT] = {0.3, -0.1, -0.2};
  // With a null instance, step and terminate both return 0. They write no output, no storage word
  // and no console byte, and they create neither trace file.
  EXPECT_EQ(host.Library().step(nullptr, 0, inputs, outputs, 1, storage, 0.0), 0);
  EXPECT_EQ(host.Library().terminate(nullptr), 0);
  for (int k = 0; k < TARVELO_OUTPUT_COUNT; ++k) EXPECT_TRUE(IsSentinel(outputs[k])) << k;
  for (int k = 0; k < TARVELO_STORAGE_WORDS; ++k) EXPECT_EQ(storage[k], 0xA5A50000u + k);
  EXPECT_EQ(host.Console(), "");
  EXPECT_FALSE(std::filesystem::exists(host.Folder() / "TarveloDLLinput.txt"));
  EXPECT_FALSE(std::filesystem::exists(host.Folder() / "TarveloDLLoutput.txt"));
}

// On steps 0 to 2 no task has run: every output is what creation left in the
// blocks, whatever the inputs say.
TEST(EntryPoints, FirstThreeStepsGiveTheCreationValues) {
  for (double kp : {0.25, 0.7, -3.0}) {
    SCOPED_TRACE(kp);
    EntryPointSession host;
    host.parameters[2] = kp;
    host.Init(0.0);
    // A second controller built from the same parameters and storage gives the reference values:
    // MapOutputs reads what creation left in its blocks, with no step taken.
    InProcessController reference(host.parameters, 1, host.storage);
    ASSERT_TRUE(reference.Ok());
    double creation[TARVELO_OUTPUT_COUNT];
    MapOutputs(*reference, creation);
    for (int k = 0; k < 3; ++k) {
      // A live grid, run command and ride-through on: nothing of it may show yet.
      host.inputs[0] = 0.28 * std::cos(k * 0.1);
      host.inputs[1] = 0.28 * std::cos(k * 0.1 - 2.0943951023931957);
      host.inputs[2] = 0.28 * std::cos(k * 0.1 + 2.0943951023931957);
      host.inputs[12] = 0.55;
      host.inputs[17] = 1.0;
      host.inputs[18] = 0.5;
      host.inputs[21] = 2.0;
      host.Step(k * 0.00005);
      for (int e = 0; e < TARVELO_OUTPUT_COUNT; ++e) {
        EXPECT_TRUE(SameValue(host.outputs[e], creation[e])) << "step " << k << " element " << e;
      }
      EXPECT_EQ(host.outputs[11], kp);
      // Besides element 11, which carries the parameter, these elements stay exactly 0.0 on the
      // first three steps.
      for (int e : {0, 1, 2, 3, 8, 18}) EXPECT_EQ(host.outputs[e], 0.0) << e;
    }
    host.Terminate();
  }
}

// The reserved arguments are not read: whatever they hold, the library's
// outputs match the statically linked controller stepped on the same inputs
// (its process-wide values are a copy of their own).
TEST(EntryPoints, ReservedArgumentsHaveNoEffect) {
  EntryPointSession host;
  InProcessController reference(host.parameters, 1, host.storage);
  ASSERT_TRUE(reference.Ok());
  // The reference gets its own zeroed storage, so anything the library writes into the host's
  // words cannot reach the comparison.
  uint32_t referenceStorage[TARVELO_STORAGE_WORDS] = {};
  auto &lib = host.Library();
  // Here -77 and NaN fill the reserved arguments, and each step below alternates 12345 and the
  // most negative int32 in the same place.
  ASSERT_EQ(lib.init(&host.instance, -77, 3, 3, host.parameters, host.inputs, host.outputs, 1,
                     host.storage, 0.0, std::numeric_limits<double>::quiet_NaN()),
            0);
  double expected[TARVELO_OUTPUT_COUNT];
  for (int k = 0; k < 700; ++k) {
    const double angle = 2.0 * 3.141592653589793 * 50.0 * k * 0.00005;
    host.inputs[0] = 0.28169 * std::cos(angle);
    host.inputs[1] = 0.28169 * std::cos(angle - 2.0943951023931957);
    host.inputs[2] = 0.28169 * std::cos(angle + 2.0943951023931957);
    host.inputs[12] = 0.55;
    host.inputs[17] = 1.0;
    host.inputs[21] = 2.0;
    // Every output is set to the sentinel before the step, so an element the step fails to write
    // shows up as a mismatch.
    for (double &o : host.outputs) o = Sentinel();
    ASSERT_EQ(lib.step(host.instance, k % 2 == 0 ? 12345 : std::numeric_limits<int32_t>::min(),
                       host.inputs, host.outputs, 1, host.storage, k * 0.00005),
              0);
    StepController(*reference, host.inputs, expected, 1, referenceStorage);
    for (int e = 0; e < TARVELO_OUTPUT_COUNT; ++e) {
      ASSERT_TRUE(SameValue(host.outputs[e], expected[e])) << "step " << k << " element " << e;
    }
  }
  host.Terminate();
  // The 701 lines are one from Init plus one for each of the 700 steps.
  EXPECT_EQ(Lines(host.InputTrace()).size(), 701u);
}

TEST(EntryPoints, TwoInstancesKeepTheirOwnBlocksAndStorageWords) {
  EntryPointSession first;
  EntryPointSession second;
  first.parameters[2] = 0.7;
  second.parameters[2] = 0.3;
  first.storage[0] = 11;
  first.storage[1] = 12;
  second.storage[0] = 21;
  second.storage[1] = 22;
  first.Init(0.0);
  second.Init(0.0);
  // Both sessions' words are cleared after Init. The steps must bring back 11 and 12 for the first
  // and 21 and 22 for the second, each from its own instance.
  first.storage[0] = first.storage[1] = second.storage[0] = second.storage[1] = 0;
  for (int k = 0; k < 3; ++k) {
    first.Step(2.0 + k);
    second.Step(2.0 + k);
    EXPECT_EQ(first.outputs[11], 0.7);
    EXPECT_EQ(second.outputs[11], 0.3);
  }
  EXPECT_EQ(first.storage[0], 11u);
  EXPECT_EQ(first.storage[1], 12u);
  EXPECT_EQ(second.storage[0], 21u);
  EXPECT_EQ(second.storage[1], 22u);
}

}  // namespace
}  // namespace tarvelo::testing

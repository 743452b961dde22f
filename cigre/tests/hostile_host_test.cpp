// Tarvelo_CIGRE under hosts that do less than the interface asks: an
// instance struct never zeroed (a mode field of garbage, message pointers
// of garbage), hosts that read both message pointers after every call, and
// every value the mode field can hold. Each case runs in a process of its
// own (CTest).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cigre_session.h"
#include "support/reference_run.h"
#include "support/working_directory.h"
#include "tarvelo/parameters.h"

namespace tarvelo::cigre::testing {
namespace {

constexpr int kRecord = 23;
constexpr int kTraceFiles = TARVELO_PARAMETER_COUNT;  // the adapter's parameter
constexpr unsigned char kGarbage = 0xA5;

std::vector<double> TraceInputs() {
  return tarvelo::testing::AsDoubles(
      tarvelo::testing::ReadXz(std::string(TARVELO_GOLDEN_DIR) + "/golden_trace.bin.xz"));
}

// Both message pointers name readable texts; the length makes the test read
// every byte up to the terminator (a pointer left as garbage crashes here).
void ExpectReadableMessages(CigreInstance &instance, const char *after) {
  const char *error = instance->LastErrorMessage;
  const char *general = instance->LastGeneralMessage;
  ASSERT_NE(error, nullptr) << after;
  ASSERT_NE(general, nullptr) << after;
  EXPECT_LT(std::strlen(error), 1024u) << after;
  EXPECT_LT(std::strlen(general), 1024u) << after;
}

// The instance struct as a host that never zeroes it leaves it: every byte
// garbage, then the blocks, state arrays and time set.
void FillWithGarbage(CigreInstance &instance) {
  std::memset(instance.memory.data(), kGarbage, instance.memory.size());
  instance.Attach();
  instance->Time = 0.0;
}

class CigreHostileHost : public ::testing::Test {
 protected:
  tarvelo::testing::ScopedWorkingDirectory folder;
  CigreLibrary library;
  std::vector<double> inputs = TraceInputs();
  const double *Record(size_t k) const { return &inputs[k * kRecord + 1]; }
  double Time(size_t k) const { return inputs[k * kRecord]; }
};

TEST_F(CigreHostileHost, AnInstanceNeverZeroedRunsToTheEndAsAZeroedOne) {
  ASSERT_TRUE(library.Ok()) << library.Error();
  ASSERT_EQ(inputs.size(), 1000u * kRecord);
  CigreInstance garbage(library);
  CigreInstance zeroed(library);
  FillWithGarbage(garbage);
  garbage.parameters[kTraceFiles] = 0.0;
  zeroed.parameters[kTraceFiles] = 0.0;
  const CigreModel &m = library.Model();
  // The mode byte is garbage: neither EMT nor RMS, run as EMT and named.
  EXPECT_EQ(garbage.FirstCall(Time(0)), 1);
  ExpectReadableMessages(garbage, "Model_FirstCall");
  EXPECT_NE(garbage.Message().find("SimTool_EMT_RMS_Mode = 165"), std::string::npos)
      << garbage.Message();
  EXPECT_EQ(m.checkParameters(garbage.Get()), 0);
  ExpectReadableMessages(garbage, "Model_CheckParameters");
  std::memcpy(garbage.inputs.data(), Record(0), TARVELO_INPUT_COUNT * sizeof(double));
  EXPECT_EQ(m.initialize(garbage.Get()), 0);
  ExpectReadableMessages(garbage, "Model_Initialize");
  ASSERT_EQ(zeroed.Start(Time(0), Record(0)), 0) << zeroed.Error();
  for (size_t k = 0; k < 1000; ++k) {
    ASSERT_EQ(garbage.Step(Time(k), Record(k)), 0) << "step " << k << ": " << garbage.Error();
    ExpectReadableMessages(garbage, "Model_Outputs");
    ASSERT_EQ(zeroed.Step(Time(k), Record(k)), 0) << "step " << k;
    ASSERT_EQ(std::memcmp(garbage.outputs.data(), zeroed.outputs.data(),
                          TARVELO_OUTPUT_COUNT * sizeof(double)),
              0)
        << "step " << k;
  }
  EXPECT_EQ(m.iterate(garbage.Get()), 0);
  ExpectReadableMessages(garbage, "Model_Iterate");
  EXPECT_EQ(garbage.Terminate(), 0);
  ExpectReadableMessages(garbage, "Model_Terminate");
  EXPECT_EQ(zeroed.Terminate(), 0);
}

// Every value of the mode byte: only RMS is refused.
struct ModeCase {
  uint8_T mode;
  int32_t firstCall;
  const char *errorText;    // in LastErrorMessage; empty: none
  const char *generalText;  // in LastGeneralMessage; empty: none
};

TEST_F(CigreHostileHost, OnlyAnRmsModeIsRefused) {
  const ModeCase cases[] = {
      {0, 0, "", ""},  // hosts that never set the field
      {1, 0, "", ""},  // EMT
      {2, 2, "cannot run in an RMS simulation", ""},
      {3, 1, "", "SimTool_EMT_RMS_Mode = 3 is neither 1 (EMT) nor 2 (RMS); running as EMT"},
      {255, 1, "", "SimTool_EMT_RMS_Mode = 255 is neither"},
  };
  for (const ModeCase &c : cases) {
    CigreInstance instance(library);
    FillWithGarbage(instance);
    const_cast<uint8_T &>(instance->SimTool_EMT_RMS_Mode) = c.mode;
    EXPECT_EQ(instance.FirstCall(0.0), c.firstCall) << "mode " << int(c.mode);
    ExpectReadableMessages(instance, "Model_FirstCall");
    if (*c.errorText == '\0') {
      EXPECT_STREQ(instance->LastErrorMessage, "") << "mode " << int(c.mode);
    } else {
      EXPECT_NE(instance.Error().find(c.errorText), std::string::npos) << instance.Error();
    }
    if (*c.generalText == '\0') {
      EXPECT_STREQ(instance->LastGeneralMessage, "") << "mode " << int(c.mode);
    } else {
      EXPECT_NE(instance.Message().find(c.generalText), std::string::npos) << instance.Message();
    }
    if (c.firstCall < 2) {
      // Runs: CheckParameters, Initialize and a step succeed.
      EXPECT_EQ(library.Model().checkParameters(instance.Get()), 0);
      EXPECT_EQ(library.Model().initialize(instance.Get()), 0);
      EXPECT_EQ(instance.Step(0.0, Record(0)), 0) << instance.Error();
    }
    instance.Terminate();
  }
}

TEST_F(CigreHostileHost, AnswersLeaveNoStaleMessageBehind) {
  CigreInstance instance(library);
  FillWithGarbage(instance);
  const_cast<uint8_T &>(instance->SimTool_EMT_RMS_Mode) = 1;
  ASSERT_EQ(instance.FirstCall(0.0), 0);
  instance.parameters[0] = -1.0;  // out of its range
  ASSERT_EQ(library.Model().checkParameters(instance.Get()), 2);
  ASSERT_NE(instance.Error(), "");
  instance.parameters[0] = kDefaultParameterVector[0];
  // A success afterwards: both pointers name empty texts, not the old error.
  EXPECT_EQ(library.Model().checkParameters(instance.Get()), 0);
  EXPECT_STREQ(instance->LastErrorMessage, "");
  EXPECT_STREQ(instance->LastGeneralMessage, "");
  // A message (1) leaves the error pointer empty, and the other way round.
  ASSERT_EQ(library.Model().initialize(instance.Get()), 0);
  CigreInstance restarted(library);
  restarted.doubles = instance.doubles;
  restarted.ints = instance.ints;
  restarted.Attach();
  EXPECT_EQ(restarted.FirstCall(1.0), 1);
  EXPECT_STREQ(restarted->LastErrorMessage, "");
  EXPECT_NE(restarted.Message().find("continuing from the state saved"), std::string::npos);
  EXPECT_EQ(restarted.Step(-1.0, Record(0)), 2);  // before the saved time
  EXPECT_STREQ(restarted->LastGeneralMessage, "");
  EXPECT_NE(restarted.Error().find("time went backwards"), std::string::npos);
  restarted.Terminate();
  instance.Terminate();
}

}  // namespace
}  // namespace tarvelo::cigre::testing

// Tarvelo_CIGRE in the test process: what it exports, what Model_GetInfo
// declares against the one signal and parameter table, and how it answers
// bad parameters, foreign instances and odd call orders. Each case runs in
// a process of its own (CTest).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "cigre_session.h"
#include "host/state_image.h"
#include "support/loaded_library.h"
#include "support/reference_run.h"
#include "support/working_directory.h"
#include "tarvelo/parameters.h"
#include "tarvelo/signals.h"

namespace tarvelo::cigre::testing {
namespace {

using tarvelo::testing::AsDoubles;
using tarvelo::testing::ReadXz;
using tarvelo::testing::SameValue;
using tarvelo::testing::ScopedWorkingDirectory;

constexpr int kRecord = 23;
constexpr int kTraceFiles = TARVELO_PARAMETER_COUNT;  // the adapter's parameter

std::vector<double> GoldenInputs(const char *name) {
  return AsDoubles(ReadXz(std::string(TARVELO_GOLDEN_DIR) + "/" + name));
}

TEST(CigreLibrary, ExportsTheEightFunctionsOnly) {
  std::set<std::string> symbols;
  std::FILE *pipe = popen("nm -D --defined-only '" TARVELO_CIGRE_PATH "'", "r");
  ASSERT_NE(pipe, nullptr);
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    symbols.insert(text.substr(text.rfind(' ') + 1));
  }
  pclose(pipe);
  const std::set<std::string> expected = {
      "Model_GetInfo",    "Model_PrintInfo", "Model_FirstCall", "Model_CheckParameters",
      "Model_Initialize", "Model_Outputs",   "Model_Iterate",   "Model_Terminate"};
  EXPECT_EQ(symbols, expected);
}

TEST(CigreMetadata, PortsAreTheSignalTableInOrder) {
  CigreLibrary library;
  ASSERT_TRUE(library.Ok()) << library.Error();
  const IEEE_Cigre_DLLInterface_Model_Info &info = library.Info();
  EXPECT_EQ(info.FixedStepBaseSampleTime, 50e-6);
  EXPECT_EQ(info.EMT_RMS_Mode, 1);
  EXPECT_STREQ(info.ModelVersion, TARVELO_VERSION);
  ASSERT_EQ(info.NumInputPorts, 22);
  ASSERT_EQ(info.NumOutputPorts, 22);
  struct Table {
    const IEEE_Cigre_DLLInterface_Signal *ports;
    const std::array<SignalInfo, 22> *signals;
  };
  for (const Table &table :
       {Table{info.InputPortsInfo, &kInputSignals}, Table{info.OutputPortsInfo, &kOutputSignals}}) {
    for (int k = 0; k < 22; ++k) {
      const SignalInfo &signal = (*table.signals)[k];
      const IEEE_Cigre_DLLInterface_Signal &port = table.ports[k];
      EXPECT_STREQ(port.Name, signal.name);
      EXPECT_EQ(port.DataType, IEEE_Cigre_DLLInterface_DataType_real64_T);
      EXPECT_EQ(port.Width, 1);
      // A scaled input names its scale in the unit: "2000 V".
      const std::string unit =
          signal.scale == 1.0 ? std::string(signal.unit)
                              : std::to_string(static_cast<long>(signal.scale)) + " " + signal.unit;
      EXPECT_EQ(port.Unit, unit) << port.Name;
      EXPECT_EQ(std::string(port.Description).rfind(signal.description, 0), 0u) << port.Name;
    }
  }
}

TEST(CigreMetadata, ParametersAreTheParameterTableThenTheTraceSwitch) {
  CigreLibrary library;
  ASSERT_TRUE(library.Ok()) << library.Error();
  const IEEE_Cigre_DLLInterface_Model_Info &info = library.Info();
  ASSERT_EQ(info.NumParameters, TARVELO_PARAMETER_COUNT + 1);
  for (int k = 0; k < TARVELO_PARAMETER_COUNT; ++k) {
    const ParameterInfo &row = kParameters[k];
    const IEEE_Cigre_DLLInterface_Parameter &p = info.ParametersInfo[k];
    EXPECT_STREQ(p.Name, row.name);
    EXPECT_STREQ(p.GroupName, row.group);
    EXPECT_STREQ(p.Unit, row.unit);
    EXPECT_STREQ(p.Description, row.description);
    EXPECT_EQ(p.DataType, IEEE_Cigre_DLLInterface_DataType_real64_T);
    EXPECT_TRUE(SameValue(p.DefaultValue.Real64_Val, row.defaultValue)) << p.Name;
    EXPECT_EQ(p.MinValue.Real64_Val, row.minimum) << p.Name;
    EXPECT_EQ(p.MaxValue.Real64_Val, row.maximum) << p.Name;
    // The controller reads its parameter vector only when it is built.
    EXPECT_EQ(p.FixedValue, 1) << p.Name;
  }
  const IEEE_Cigre_DLLInterface_Parameter &trace = info.ParametersInfo[kTraceFiles];
  EXPECT_STREQ(trace.Name, "trace_files");
  EXPECT_EQ(trace.DefaultValue.Real64_Val, 1.0);
  EXPECT_EQ(trace.MinValue.Real64_Val, 0.0);
  EXPECT_EQ(trace.MaxValue.Real64_Val, 1.0);
}

TEST(CigreMetadata, StateArraysHoldTheWholeControllerStateAndNoMore) {
  CigreLibrary library;
  ASSERT_TRUE(library.Ok()) << library.Error();
  const IEEE_Cigre_DLLInterface_Model_Info &info = library.Info();
  // The time of the last call, then the image, rounded up to whole doubles.
  const size_t imageDoubles = (ControllerStateImageSize() + 7) / 8;
  EXPECT_EQ(static_cast<size_t>(info.NumDoubleStates), 1 + imageDoubles);
  EXPECT_EQ(info.NumIntStates, 3);
  EXPECT_EQ(info.NumFloatStates, 0);
}

// Runs FirstCall on a fresh instance whose parameter block has one value
// changed, then CheckParameters; returns its result and message.
struct ParameterCase {
  const char *name;
  double value;
  const char *expectedText;  // empty: the value is accepted
};

TEST(CigreErrors, CheckParametersNamesEachBadValueWithItsRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ParameterCase cases[] = {
      {"pll_kp", 1.5, "Model_CheckParameters: parameter pll_kp = 1.5 is outside its range [0, 1]"},
      {"current_loop_d_kp", -0.1,
       "parameter current_loop_d_kp = -0.1 is outside its range [0, 10]"},
      {"hv_reference_level", 0.99, "hv_reference_level = 0.99 is outside its range [1, 1.3] pu"},
      {"hv_reference_level", nan,
       "parameter hv_reference_level is not a number (range [1, 1.3] pu)"},
      {"unused_8", std::numeric_limits<double>::infinity(),
       "parameter unused_8 = inf must be finite"},
      {"unused_8", -nan, "parameter unused_8 is not a number"},
      {"trace_files", 0.5, "parameter trace_files = 0.5 must be 0 or 1"},
      {"pll_kp", 1.0, ""},
      {"hv_reference_level", 1.3, ""},
      {"unused_13", -1e300, ""},
      {"trace_files", 0.0, ""},
  };
  CigreLibrary library;
  ASSERT_TRUE(library.Ok()) << library.Error();
  for (const ParameterCase &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.value));
    CigreInstance instance(library);
    ASSERT_EQ(instance.FirstCall(0.0), 0);
    const int index = std::string(c.name) == "trace_files" ? kTraceFiles : FindParameter(c.name);
    ASSERT_GE(index, 0);
    instance.parameters[index] = c.value;
    const int32_t result = library.Model().checkParameters(instance.Get());
    if (c.expectedText[0] == '\0') {
      EXPECT_EQ(result, 0) << instance.Error();
    } else {
      EXPECT_EQ(result, 2);
      EXPECT_NE(instance.Error().find(c.expectedText), std::string::npos) << instance.Error();
      // Initialize refuses the same values: nothing is built from them.
      instance.inputs.assign(instance.inputs.size(), 0.0);
      EXPECT_EQ(library.Model().initialize(instance.Get()), 2);
      EXPECT_EQ(library.Model().outputs(instance.Get()), 2);
    }
    EXPECT_EQ(instance.Terminate(), 0);
  }
}

TEST(CigreErrors, EveryBadValueIsListedInOneMessage) {
  CigreLibrary library;
  CigreInstance instance(library);
  ASSERT_EQ(instance.FirstCall(0.0), 0);
  instance.parameters[FindParameter("pll_kp")] = 2.0;
  instance.parameters[FindParameter("lv_reactive_gain")] = 11.0;
  EXPECT_EQ(library.Model().checkParameters(instance.Get()), 2);
  EXPECT_NE(instance.Error().find("pll_kp = 2"), std::string::npos) << instance.Error();
  EXPECT_NE(instance.Error().find("; parameter lv_reactive_gain = 11"), std::string::npos)
      << instance.Error();
  instance.Terminate();
}

TEST(CigreErrors, NullAndForeignInstancesAreRefusedWithoutACrash) {
  CigreLibrary library;
  const CigreModel &m = library.Model();
  for (Model_Instance_Function f :
       {m.firstCall, m.checkParameters, m.initialize, m.outputs, m.iterate, m.terminate}) {
    EXPECT_EQ(f(nullptr), 2);
  }
  // State arrays the host never allocated.
  CigreInstance noArrays(library);
  noArrays->IntStates = nullptr;
  noArrays->DoubleStates = nullptr;
  EXPECT_EQ(m.firstCall(noArrays.Get()), 2);
  EXPECT_NE(noArrays.Error().find("NumIntStates"), std::string::npos);
  // An instance this library never saw: zero arrays, or another model's.
  CigreInstance foreign(library);
  for (Model_Instance_Function f : {m.checkParameters, m.initialize, m.outputs}) {
    EXPECT_EQ(f(foreign.Get()), 2);
    EXPECT_NE(foreign.Error().find("not set up by Model_FirstCall"), std::string::npos);
  }
  foreign.ints.assign(foreign.ints.size(), 0x7fffffff);
  EXPECT_EQ(m.outputs(foreign.Get()), 2);
  // Terminating what was never set up releases nothing and says so.
  EXPECT_EQ(m.terminate(foreign.Get()), 1);
  // An RMS host is told this is an EMT model.
  CigreInstance rms(library);
  const_cast<uint8_T &>(rms->SimTool_EMT_RMS_Mode) = 2;
  EXPECT_EQ(rms.FirstCall(0.0), 2);
  EXPECT_NE(rms.Error().find("EMT"), std::string::npos);
}

class CigreCallOrder : public ::testing::Test {
 protected:
  ScopedWorkingDirectory folder;  // the trace files land here
  CigreLibrary library;
  std::vector<double> inputs = GoldenInputs("golden_trace.bin.xz");
  const double *Record(size_t k) const { return &inputs[k * kRecord]; }
};

TEST_F(CigreCallOrder, OutputsBeforeInitializeAndAfterTerminateAreErrors) {
  ASSERT_EQ(inputs.size(), 1000u * kRecord);
  CigreInstance instance(library);
  ASSERT_EQ(instance.FirstCall(0.0), 0);
  EXPECT_EQ(instance.Step(0.0, Record(0) + 1), 2);
  EXPECT_NE(instance.Error().find("call Model_Initialize"), std::string::npos) << instance.Error();
  ASSERT_EQ(library.Model().initialize(instance.Get()), 0);
  EXPECT_EQ(instance.Step(0.0, Record(0) + 1), 0);
  EXPECT_EQ(instance.Terminate(), 0);
  EXPECT_EQ(instance.Step(50e-6, Record(1) + 1), 2);
  EXPECT_NE(instance.Error().find("terminated"), std::string::npos) << instance.Error();
  EXPECT_EQ(instance.Terminate(), 1);
}

TEST_F(CigreCallOrder, TimeGoingBackwardsOrNotANumberIsRefusedAndChangesNothing) {
  CigreInstance instance(library);
  ASSERT_EQ(instance.Start(0.0, Record(0) + 1), 0);
  for (int k = 0; k < 10; ++k) ASSERT_EQ(instance.Step(Record(k)[0], Record(k) + 1), 0);
  const std::vector<double> before = instance.doubles;
  EXPECT_EQ(instance.Step(Record(8)[0], Record(8) + 1), 2);
  EXPECT_NE(instance.Error().find("time went backwards, from 0.00045 s to 0.0004 s"),
            std::string::npos)
      << instance.Error();
  EXPECT_EQ(instance.Step(std::nan(""), Record(10) + 1), 2);
  EXPECT_NE(instance.Error().find("not a number"), std::string::npos);
  EXPECT_EQ(instance.doubles, before);
  // A repeated time is a step like any other.
  EXPECT_EQ(instance.Step(Record(9)[0], Record(10) + 1), 0);
  instance.Terminate();
}

TEST_F(CigreCallOrder, RepeatedInitializeGivesTheSameStateAndOutputs) {
  CigreInstance once(library);
  CigreInstance thrice(library);
  once.parameters[kTraceFiles] = 0.0;
  thrice.parameters[kTraceFiles] = 0.0;
  ASSERT_EQ(once.Start(0.0, Record(0) + 1), 0);
  ASSERT_EQ(thrice.Start(0.0, Record(0) + 1), 0);
  // Steps taken, then the host goes back to its initial hold.
  for (int k = 0; k < 50; ++k) thrice.Step(Record(k)[0], Record(k) + 1);
  thrice->Time = 0.0;
  ASSERT_EQ(library.Model().initialize(thrice.Get()), 0);
  ASSERT_EQ(library.Model().initialize(thrice.Get()), 0);
  EXPECT_EQ(thrice.doubles, once.doubles);
  EXPECT_EQ(thrice.outputs, once.outputs);
  // The initial outputs: zeros, and the q-axis gain parameter on output 11.
  EXPECT_EQ(once.outputs[11], kParameters[2].defaultValue);
  for (int k = 0; k < 1000; ++k) {
    ASSERT_EQ(once.Step(Record(k)[0], Record(k) + 1), 0);
    ASSERT_EQ(thrice.Step(Record(k)[0], Record(k) + 1), 0);
    ASSERT_EQ(std::memcmp(once.outputs.data(), thrice.outputs.data(), 22 * sizeof(double)), 0) << k;
  }
  once.Terminate();
  thrice.Terminate();
}

TEST_F(CigreCallOrder, MessagesLiveInEachInstancesOwnBuffer) {
  CigreInstance a(library);
  CigreInstance b(library);
  ASSERT_EQ(a.FirstCall(0.0), 0);
  ASSERT_EQ(b.FirstCall(0.0), 0);
  a.parameters[FindParameter("pll_ki")] = 3.0;
  b.parameters[FindParameter("pll_kp")] = 4.0;
  EXPECT_EQ(library.Model().checkParameters(a.Get()), 2);
  const char *aMessage = a->LastErrorMessage;
  EXPECT_EQ(library.Model().checkParameters(b.Get()), 2);
  EXPECT_NE(a->LastErrorMessage, b->LastErrorMessage);
  EXPECT_NE(std::string(aMessage).find("pll_ki = 3"), std::string::npos) << aMessage;
  EXPECT_NE(b.Error().find("pll_kp = 4"), std::string::npos);
  a.Terminate();
  b.Terminate();
}

// Each instance carries its own copy of the values Tarvelo_DLL shares
// across a process: two instances stepped in turn give what each gives
// alone, and so does an instance started after another has run.
TEST_F(CigreCallOrder, InstancesDoNotShareState) {
  const std::vector<double> other = GoldenInputs("golden_startup.bin.xz");
  ASSERT_GE(other.size(), 2000u * kRecord);
  constexpr int kSteps = 1000;
  auto alone = [&](const std::vector<double> &records) {
    CigreInstance instance(library);
    instance.parameters[kTraceFiles] = 0.0;
    EXPECT_EQ(instance.Start(records[0], &records[1]), 0);
    std::vector<double> outputs;
    for (int k = 0; k < kSteps; ++k) {
      EXPECT_EQ(instance.Step(records[k * kRecord], &records[k * kRecord + 1]), 0);
      outputs.insert(outputs.end(), instance.outputs.begin(), instance.outputs.end());
    }
    instance.Terminate();
    return outputs;
  };
  const std::vector<double> aloneA = alone(inputs);
  // The second input sequence, shifted by 40 ms: another instance's history.
  std::vector<double> shifted(other.begin() + 800 * kRecord,
                              other.begin() + (800 + kSteps) * kRecord);
  for (int k = 0; k < kSteps; ++k) shifted[k * kRecord] = other[k * kRecord];
  const std::vector<double> aloneB = alone(shifted);
  CigreInstance a(library);
  CigreInstance b(library);
  a.parameters[kTraceFiles] = 0.0;
  b.parameters[kTraceFiles] = 0.0;
  ASSERT_EQ(a.Start(inputs[0], &inputs[1]), 0);
  ASSERT_EQ(b.Start(shifted[0], &shifted[1]), 0);
  for (int k = 0; k < kSteps; ++k) {
    ASSERT_EQ(a.Step(inputs[k * kRecord], &inputs[k * kRecord + 1]), 0);
    ASSERT_EQ(b.Step(shifted[k * kRecord], &shifted[k * kRecord + 1]), 0);
    ASSERT_EQ(std::memcmp(a.outputs.data(), &aloneA[k * 22], 22 * sizeof(double)), 0)
        << "a, step " << k;
    ASSERT_EQ(std::memcmp(b.outputs.data(), &aloneB[k * 22], 22 * sizeof(double)), 0)
        << "b, step " << k;
  }
  a.Terminate();
  b.Terminate();
}

// A copy of the arrays handed to a second instance of the same process,
// or handed back at another address, continues exactly.
TEST_F(CigreCallOrder, CopiedOrMovedStateArraysContinueExactly) {
  CigreInstance original(library);
  original.parameters[kTraceFiles] = 0.0;
  ASSERT_EQ(original.Start(0.0, Record(0) + 1), 0);
  for (int k = 0; k < 400; ++k) ASSERT_EQ(original.Step(Record(k)[0], Record(k) + 1), 0);
  CigreInstance copy(library);
  copy.parameters[kTraceFiles] = 0.0;
  copy.ints = original.ints;
  copy.doubles = original.doubles;
  ASSERT_EQ(copy.FirstCall(Record(400)[0]), 1) << copy.Error();
  EXPECT_NE(copy.Message().find("continuing from the state saved at t = 0.01995 s"),
            std::string::npos)
      << copy.Message();
  ASSERT_EQ(library.Model().checkParameters(copy.Get()), 0);
  for (int k = 400; k < 1000; ++k) {
    ASSERT_EQ(original.Step(Record(k)[0], Record(k) + 1), 0);
    ASSERT_EQ(copy.Step(Record(k)[0], Record(k) + 1), 0);
    ASSERT_EQ(std::memcmp(original.outputs.data(), copy.outputs.data(), 22 * sizeof(double)), 0)
        << k;
    if (k % 100 == 0) {
      // The host moves its arrays.
      std::vector<double> moved(copy.doubles);
      copy.doubles.swap(moved);
      copy.Attach();
    }
  }
  original.Terminate();
  copy.Terminate();
}

TEST_F(CigreCallOrder, PrintInfoPrintsOnceAndIterateDoesNothing) {
  ScopedWorkingDirectory here;
  tarvelo::testing::StdoutCapture capture(here.Path() / "console.txt");
  EXPECT_EQ(library.Model().printInfo(), 0);
  EXPECT_EQ(library.Model().printInfo(), 0);
  const std::string console = capture.Finish();
  EXPECT_EQ(console.find("Tarvelo " TARVELO_VERSION), 0u) << console;
  EXPECT_EQ(console.find('\n'), console.size() - 1) << console;
  CigreInstance instance(library);
  ASSERT_EQ(instance.Start(0.0, Record(0) + 1), 0);
  const std::vector<double> before = instance.doubles;
  EXPECT_EQ(library.Model().iterate(instance.Get()), 0);
  EXPECT_EQ(instance.doubles, before);
  instance.Terminate();
}

}  // namespace
}  // namespace tarvelo::cigre::testing

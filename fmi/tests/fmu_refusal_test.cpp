// Every call is checked against the standard's state machine and its
// arguments: refusals return the error status with a logged reason and
// never change the instance's values; a refused instance is in the error
// state (FMI 2.0) or terminated (FMI 3.0) until reset.
#include <cmath>
#include <limits>

#include "fmu_test_support.h"

namespace tarvelo::fmi::testing {
namespace {

constexpr int kError = 3;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class FmuRefusal : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    fmu_ = std::make_unique<OpenedFmu>(GetParam());
    ASSERT_TRUE(Instantiate(s())) << LogText(s());
  }
  FmuSession &s() { return fmu_->session; }
  void Initialise() {
    const std::vector<double> zeros(22, 0.0);
    ASSERT_EQ(Start(s(), nullptr, false, 0.0, zeros.data()), 0) << LogText(s());
  }
  // The call was refused with a logged reason containing `reason`.
  void ExpectRefused(int status, const std::string &reason) {
    EXPECT_EQ(status, kError);
    EXPECT_TRUE(Logged(s(), reason)) << "expected '" << reason << "' in:\n" << LogText(s());
    s().log.clear();
  }
  std::unique_ptr<OpenedFmu> fmu_;
};

TEST_P(FmuRefusal, StepSizesThatAreNoWholeMultipleOf50usAreRefused) {
  struct Case {
    double size;
    const char *reason;
  };
  const Case cases[] = {
      {75e-6, "not a whole multiple"}, {30e-6, "not a whole multiple"},
      {50e-6 * 1.01, "not a whole multiple"}, {1e-3 + 1e-6, "not a whole multiple"},
      {0.0, "not positive"}, {-50e-6, "not positive"}, {kNaN, "not positive"},
      {1e300, "not a whole multiple"},
  };
  for (const Case &c : cases) {
    Initialise();
    double before[22];
    ASSERT_EQ(GetReals(s(), s().outputs, before), 0);
    ExpectRefused(DoStep(s(), 0.0, c.size), c.reason);
    // Nothing ran: the instance still reads the outputs of before, at time 0.
    double after[22];
    ASSERT_EQ(GetReals(s(), s().outputs, after), 0);
    for (int e = 0; e < 22; ++e) EXPECT_TRUE(SameValue(before[e], after[e]));
    // In the error state a step is refused until reset.
    ExpectRefused(DoStep(s(), 0.0, 50e-6), "not allowed in state");
    ASSERT_EQ(Reset(s()), 0);
  }
}

TEST_P(FmuRefusal, StepsWithinAThousandthOfAStepCountAsWhole) {
  Initialise();
  EXPECT_EQ(DoStep(s(), 0.0, 50e-6 * (1 + 1e-9)), 0) << LogText(s());
  EXPECT_EQ(DoStep(s(), 50e-6, 3 * 50e-6 * (1 - 1e-9)), 0) << LogText(s());
  double time = -1;
  const std::vector<uint32_t> timeReference = {0};
  ASSERT_EQ(GetReals(s(), timeReference, &time), 0);
  EXPECT_EQ(time, 4 * 50e-6);  // from the step count, not a sum of step sizes
}

TEST_P(FmuRefusal, ACommunicationPointOffTheLastStepEndIsRefused) {
  Initialise();
  ASSERT_EQ(DoStep(s(), 0.0, 50e-6), 0);
  ExpectRefused(DoStep(s(), 0.0, 50e-6), "not where the last step ended");
}

TEST_P(FmuRefusal, CallsOutOfOrderAreRefused) {
  const std::vector<uint32_t> one = {s().outputs[0]};
  double value = 0;
  ExpectRefused(DoStep(s(), 0.0, 50e-6), "not allowed in state");
  ASSERT_EQ(Reset(s()), 0);
  ExpectRefused(ExitInitialization(s()), "not allowed in state");
  ASSERT_EQ(Reset(s()), 0);
  ExpectRefused(Terminate(s()), "not allowed in state");
  ASSERT_EQ(Reset(s()), 0);
  if (GetParam() == 2) {
    // FMI 2.0: nothing is read before initialization, inputs are set from it on.
    ExpectRefused(GetReals(s(), one, &value), "not allowed in state");
    ASSERT_EQ(Reset(s()), 0);
    ExpectRefused(SetReals(s(), {s().inputs[0]}, &value), "initialization mode or later");
    ASSERT_EQ(Reset(s()), 0);
  }
  Initialise();
  ExpectRefused(EnterInitialization(s(), 0.0), "not allowed in state");
  ASSERT_EQ(Reset(s()), 0);
  Initialise();
  const double gain = 0.5;
  ExpectRefused(SetReals(s(), {s().parameters[4]}, &gain), "is fixed");
  ASSERT_EQ(Reset(s()), 0);
  Initialise();
  ExpectRefused(SetTraceFiles(s(), true), "fixed once initialization ends");
  ASSERT_EQ(Reset(s()), 0);
  Initialise();
  ASSERT_EQ(Terminate(s()), 0);
  ExpectRefused(DoStep(s(), 0.0, 50e-6), "not allowed in state");
}

TEST_P(FmuRefusal, UnknownReferencesOutputsTimeAndBadParametersAreRefused) {
  struct Case {
    uint32_t reference;
    double value;
    const char *reason;
  };
  const uint32_t firstParameter = s().parameters[0];
  const Case cases[] = {
      {9999, 0.0, "no "},
      {65, 0.0, "no "},  // write_trace_files is a Boolean
      {0, 1.0, "time"},
      {s().outputs[0], 1.0, "cannot be set"},
      {firstParameter, kNaN, "finite number"},
      {firstParameter, std::numeric_limits<double>::infinity(), "finite number"},
      {firstParameter, -0.25, "outside its range"},
      {firstParameter + 19, 1.5, "outside its range"},  // hv_reference_level 1.0 .. 1.3
  };
  for (const Case &c : cases) {
    ASSERT_EQ(Reset(s()), 0);
    ExpectRefused(SetReals(s(), {c.reference}, &c.value), c.reason);
  }
  // A refused set changes nothing: the default stays.
  ASSERT_EQ(Reset(s()), 0);
  const double values[2] = {0.5, kNaN};
  ExpectRefused(SetReals(s(), {firstParameter, firstParameter + 1}, values), "finite number");
  ASSERT_EQ(Reset(s()), 0);
  Initialise();
  double gain = 0;
  ASSERT_EQ(GetReals(s(), {firstParameter}, &gain), 0);
  EXPECT_EQ(gain, 0.25);
  ExpectRefused(GetReals(s(), {12345}, &gain), "no ");
}

TEST_P(FmuRefusal, WrongTokenIsRefusedWithTheReason) {
  FreeInstance(s());
  EXPECT_FALSE(Instantiate(s(), "{00000000-0000-0000-0000-000000000000}"));
  EXPECT_TRUE(Logged(s(), "does not match")) << LogText(s());
  s().log.clear();
  EXPECT_FALSE(Instantiate(s(), ""));
  EXPECT_TRUE(Logged(s(), "does not match")) << LogText(s());
}

TEST_P(FmuRefusal, NullArgumentsAreRefused) {
  Initialise();
  if (GetParam() == 2) {
    ExpectRefused(s().fmi2.fmi2GetReal(s().instance, nullptr, 1, nullptr), "null");
    ASSERT_EQ(Reset(s()), 0);
    ExpectRefused(s().fmi2.fmi2GetFMUstate(s().instance, nullptr), "null");
    ASSERT_EQ(Reset(s()), 0);
    ExpectRefused(s().fmi2.fmi2SetFMUstate(s().instance, nullptr), "null");
    // No callbacks, or no logger: nothing to report through, so refused
    // without a word; half a pair of memory functions: refused with a word.
    FreeInstance(s());
    EXPECT_EQ(s().fmi2.fmi2Instantiate("x", fmi2CoSimulation, s().description.token.c_str(), "",
                                       nullptr, fmi2False, fmi2True),
              nullptr);
    fmi2CallbackFunctions callbacks = s().fmi2Callbacks;
    callbacks.logger = nullptr;
    EXPECT_EQ(s().fmi2.fmi2Instantiate("x", fmi2CoSimulation, s().description.token.c_str(), "",
                                       &callbacks, fmi2False, fmi2True),
              nullptr);
    callbacks = s().fmi2Callbacks;
    callbacks.freeMemory = nullptr;
    EXPECT_EQ(s().fmi2.fmi2Instantiate("x", fmi2CoSimulation, s().description.token.c_str(), "",
                                       &callbacks, fmi2False, fmi2True),
              nullptr);
    EXPECT_TRUE(Logged(s(), "allocateMemory and freeMemory")) << LogText(s());
    EXPECT_EQ(s().fmi2.fmi2Instantiate("x", fmi2ModelExchange, s().description.token.c_str(), "",
                                       &s().fmi2Callbacks, fmi2False, fmi2True),
              nullptr);
    EXPECT_TRUE(Logged(s(), "co-simulation only")) << LogText(s());
    EXPECT_EQ(s().fmi2.fmi2Instantiate("  ", fmi2CoSimulation, s().description.token.c_str(), "",
                                       &s().fmi2Callbacks, fmi2False, fmi2True),
              nullptr);
    EXPECT_TRUE(Logged(s(), "blank")) << LogText(s());
  } else {
    const uint32_t reference = s().outputs[0];
    double value = 0;
    ExpectRefused(s().fmi3.fmi3GetFloat64(s().instance, &reference, 1, &value, 2), "values for");
    ASSERT_EQ(Reset(s()), 0);
    Initialise();
    fmi3Boolean flag = false;
    ExpectRefused(s().fmi3.fmi3DoStep(s().instance, 0.0, 50e-6, true, nullptr, &flag, &flag, nullptr),
                  "null");
    FreeInstance(s());
    // A null logger is legal in FMI 3.0: the instance works, silently.
    void *silent = s().fmi3.fmi3InstantiateCoSimulation("x", s().description.token.c_str(), nullptr,
                                                        false, true, false, false, nullptr, 0,
                                                        nullptr, nullptr, nullptr);
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(s().fmi3.fmi3DoStep(silent, 0.0, 50e-6, true, &flag, &flag, &flag, &value), kError);
    s().fmi3.fmi3FreeInstance(silent);
    EXPECT_EQ(s().fmi3.fmi3InstantiateCoSimulation("x", s().description.token.c_str(), nullptr,
                                                   false, true, true, false, nullptr, 0, &s(),
                                                   nullptr,
                                                   nullptr),
              nullptr);
  }
}

// With logging off, refusals still return the error status, but the FMU
// stays silent, as the standard asks.
TEST_P(FmuRefusal, LoggingOffKeepsTheStatusButNotTheMessage) {
  if (GetParam() == 2) ASSERT_EQ(s().fmi2.fmi2SetDebugLogging(s().instance, fmi2False, 0, nullptr), 0);
  else ASSERT_EQ(s().fmi3.fmi3SetDebugLogging(s().instance, false, 0, nullptr), 0);
  EXPECT_EQ(DoStep(s(), 0.0, 50e-6), kError);
  EXPECT_TRUE(s().log.empty()) << LogText(s());
}

INSTANTIATE_TEST_SUITE_P(Fmi, FmuRefusal, ::testing::Values(2, 3),
                         [](const auto &info) { return "Fmi" + std::to_string(info.param); });

}  // namespace
}  // namespace tarvelo::fmi::testing

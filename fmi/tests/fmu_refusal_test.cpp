// Every call is checked against the standard's state machine and its
// arguments: refusals return the error status with a logged reason and
// never change the instance's values; a refused instance is in the error
// state (FMI 2.0) or terminated (FMI 3.0) until reset.
#include <cmath>
#include <limits>

#include "fmu_test_support.h"

namespace tarvelo::fmi::testing {
namespace {

// Refusals must return this status, compared against the raw integer the session helpers pass
// back.
constexpr int kError = 3;
// The cases below expect this quiet NaN refused as a step size with "not positive" and as a
// parameter value with "finite number".
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs each test once per FMI version, 2 or 3, set by the instantiation at the end; each test
// starts from a freshly opened FMU whose instance is instantiated but not yet initialised.
class FmuRefusal : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    fmu = std::make_unique<OpenedFmu>(GetParam());
    ASSERT_TRUE(Instantiate(S())) << LogText(S());
  }
  FmuSession &S() { return fmu->session; }
  // Starts the instance with null parameters, trace files off, time 0 and 22 zero inputs, leaving
  // it where steps are allowed; tests call it again after every Reset.
  void Initialise() {
    const std::vector<double> zeros(22, 0.0);
    ASSERT_EQ(Start(S(), nullptr, false, 0.0, zeros.data()), 0) << LogText(S());
  }
  // The call was refused with a logged reason containing `reason`.
  void ExpectRefused(int status, const std::string &reason) {
    EXPECT_EQ(status, kError);
    EXPECT_TRUE(Logged(S(), reason)) << "expected '" << reason << "' in:\n" << LogText(S());
    // Clearing the log keeps a reason logged by an earlier call from satisfying the next
    // ExpectRefused.
    S().log.clear();
  }
  std::unique_ptr<OpenedFmu> fmu;
};

TEST_P(FmuRefusal, StepSizesThatAreNoWholeMultipleOf50usAreRefused) {
  struct Case {
    double size;
    const char *reason;
  };
  // Off-grid sizes are refused even when close: 75e-6 is 1.5 steps and 50e-6 * 1.01 misses a whole
  // step by 1%, far beyond the tolerance the next test accepts; zero, negative and NaN sizes take
  // the other reason.
  const Case cases[] = {
      {75e-6, "not a whole multiple"},
      {30e-6, "not a whole multiple"},
      {50e-6 * 1.01, "not a whole multiple"},
      {1e-3 + 1e-6, "not a whole multiple"},
      {0.0, "not positive"},
      {-50e-6, "not positive"},
      {kNaN, "not positive"},
      {1e300, "not a whole multiple"},
  };
  for (const Case &c : cases) {
    // Each pass initialises again, since the pass ends with Reset after the refusal has left the
    // instance unable to step.
    Initialise();
    double before[22];
    ASSERT_EQ(GetReals(S(), S().outputs, before), 0);
    ExpectRefused(DoStep(S(), 0.0, c.size), c.reason);
    // Nothing ran: the instance still reads the outputs of before, at time 0.
    double after[22];
    ASSERT_EQ(GetReals(S(), S().outputs, after), 0);
    for (int e = 0; e < 22; ++e) EXPECT_TRUE(SameValue(before[e], after[e]));
    // In the error state a step is refused until reset.
    ExpectRefused(DoStep(S(), 0.0, 50e-6), "not allowed in state");
    ASSERT_EQ(Reset(S()), 0);
  }
}

TEST_P(FmuRefusal, StepsWithinAThousandthOfAStepCountAsWhole) {
  Initialise();
  EXPECT_EQ(DoStep(S(), 0.0, 50e-6 * (1 + 1e-9)), 0) << LogText(S());
  // Starts where the first step ended, 50e-6; the size is 1e-9 of a step short of 3 steps and
  // still counts as 3, so 4 steps have run in all.
  EXPECT_EQ(DoStep(S(), 50e-6, 3 * 50e-6 * (1 - 1e-9)), 0) << LogText(S());
  double time = -1;
  // Value reference 0 is time, the reference the cases further down refuse to set with "time".
  const std::vector<uint32_t> timeReference = {0};
  ASSERT_EQ(GetReals(S(), timeReference, &time), 0);
  EXPECT_EQ(time, 4 * 50e-6);  // from the step count, not a sum of step sizes
}

TEST_P(FmuRefusal, ACommunicationPointOffTheLastStepEndIsRefused) {
  Initialise();
  ASSERT_EQ(DoStep(S(), 0.0, 50e-6), 0);
  // The last step ended at 50e-6, so a second step that again starts at 0 is off it.
  ExpectRefused(DoStep(S(), 0.0, 50e-6), "not where the last step ended");
}

TEST_P(FmuRefusal, CallsOutOfOrderAreRefused) {
  const std::vector<uint32_t> one = {S().outputs[0]};
  double value = 0;
  // On a freshly instantiated instance, stepping, leaving initialization and terminating are all
  // out of order; each refusal needs a Reset before the next call.
  ExpectRefused(DoStep(S(), 0.0, 50e-6), "not allowed in state");
  ASSERT_EQ(Reset(S()), 0);
  ExpectRefused(ExitInitialization(S()), "not allowed in state");
  ASSERT_EQ(Reset(S()), 0);
  ExpectRefused(Terminate(S()), "not allowed in state");
  ASSERT_EQ(Reset(S()), 0);
  if (GetParam() == 2) {
    // FMI 2.0: nothing is read before initialization, inputs are set from it on.
    ExpectRefused(GetReals(S(), one, &value), "not allowed in state");
    ASSERT_EQ(Reset(S()), 0);
    ExpectRefused(SetReals(S(), {S().inputs[0]}, &value), "initialization mode or later");
    ASSERT_EQ(Reset(S()), 0);
  }
  Initialise();
  // After Initialise the instance has already left initialization, so entering it again is
  // refused.
  ExpectRefused(EnterInitialization(S(), 0.0), "not allowed in state");
  ASSERT_EQ(Reset(S()), 0);
  Initialise();
  const double gain = 0.5;
  // Once initialised, this parameter can no longer be written and the set is refused as "is
  // fixed".
  ExpectRefused(SetReals(S(), {S().parameters[4]}, &gain), "is fixed");
  ASSERT_EQ(Reset(S()), 0);
  Initialise();
  ExpectRefused(SetTraceFiles(S(), true), "fixed once initialization ends");
  ASSERT_EQ(Reset(S()), 0);
  Initialise();
  // After Terminate, stepping is out of order like any other call the state machine forbids.
  ASSERT_EQ(Terminate(S()), 0);
  ExpectRefused(DoStep(S(), 0.0, 50e-6), "not allowed in state");
}

TEST_P(FmuRefusal, UnknownReferencesOutputsTimeAndBadParametersAreRefused) {
  struct Case {
    uint32_t reference;
    double value;
    const char *reason;
  };
  // Parameter references are taken from the session, so the cases follow whatever the description
  // lists.
  const uint32_t firstParameter = S().parameters[0];
  const Case cases[] = {
      {9999, 0.0, "no "},
      {65, 0.0, "no "},  // write_trace_files is a Boolean
      {0, 1.0, "time"},
      {S().outputs[0], 1.0, "cannot be set"},
      {firstParameter, kNaN, "finite number"},
      {firstParameter, std::numeric_limits<double>::infinity(), "finite number"},
      {firstParameter, -0.25, "outside its range"},
      {firstParameter + 19, 1.5, "outside its range"},  // hv_reference_level 1.0 .. 1.3
  };
  for (const Case &c : cases) {
    // Reset before each case returns the instance to the instantiated state, where parameters may
    // still be set, so only the case's own flaw causes the refusal.
    ASSERT_EQ(Reset(S()), 0);
    ExpectRefused(SetReals(S(), {c.reference}, &c.value), c.reason);
  }
  // A refused set changes nothing: the default stays.
  ASSERT_EQ(Reset(S()), 0);
  // The first value is valid and the second is NaN; the whole call is refused, so the first
  // parameter must still read its default 0.25 once initialised.
  const double values[2] = {0.5, kNaN};
  ExpectRefused(SetReals(S(), {firstParameter, firstParameter + 1}, values), "finite number");
  ASSERT_EQ(Reset(S()), 0);
  Initialise();
  double gain = 0;
  ASSERT_EQ(GetReals(S(), {firstParameter}, &gain), 0);
  EXPECT_EQ(gain, 0.25);
  // Reading an unknown reference is refused just as writing one is.
  ExpectRefused(GetReals(S(), {12345}, &gain), "no ");
}

TEST_P(FmuRefusal, WrongTokenIsRefusedWithTheReason) {
  // Frees SetUp's instance so Instantiate can be retried with tokens that differ from the
  // description's; each attempt must fail with "does not match" logged.
  FreeInstance(S());
  EXPECT_FALSE(Instantiate(S(), "{00000000-0000-0000-0000-000000000000}"));
  EXPECT_TRUE(Logged(S(), "does not match")) << LogText(S());
  S().log.clear();
  EXPECT_FALSE(Instantiate(S(), ""));
  EXPECT_TRUE(Logged(S(), "does not match")) << LogText(S());
}

TEST_P(FmuRefusal, NullArgumentsAreRefused) {
  Initialise();
  if (GetParam() == 2) {
    // These calls go straight to the FMI functions, past the importer helpers, so null pointers
    // reach the FMU itself.
    ExpectRefused(S().fmi2.fmi2GetReal(S().instance, nullptr, 1, nullptr), "null");
    ASSERT_EQ(Reset(S()), 0);
    ExpectRefused(S().fmi2.fmi2GetFMUstate(S().instance, nullptr), "null");
    ASSERT_EQ(Reset(S()), 0);
    ExpectRefused(S().fmi2.fmi2SetFMUstate(S().instance, nullptr), "null");
    // No callbacks, or no logger: nothing to report through, so refused
    // without a word; half a pair of memory functions: refused with a word.
    FreeInstance(S());
    // With no callbacks at all there is nothing to log through, so only the null result is
    // checked.
    EXPECT_EQ(S().fmi2.fmi2Instantiate("x", fmi2CoSimulation, S().description.token.c_str(), "",
                                       nullptr, fmi2False, fmi2True),
              nullptr);
    fmi2CallbackFunctions callbacks = S().fmi2Callbacks;
    callbacks.logger = nullptr;
    EXPECT_EQ(S().fmi2.fmi2Instantiate("x", fmi2CoSimulation, S().description.token.c_str(), "",
                                       &callbacks, fmi2False, fmi2True),
              nullptr);
    // Here allocateMemory stays set while freeMemory is null, the half pair the FMU refuses with a
    // logged reason.
    callbacks = S().fmi2Callbacks;
    callbacks.freeMemory = nullptr;
    EXPECT_EQ(S().fmi2.fmi2Instantiate("x", fmi2CoSimulation, S().description.token.c_str(), "",
                                       &callbacks, fmi2False, fmi2True),
              nullptr);
    EXPECT_TRUE(Logged(S(), "allocateMemory and freeMemory")) << LogText(S());
    // Asks for model exchange with valid callbacks; only co-simulation is accepted.
    EXPECT_EQ(S().fmi2.fmi2Instantiate("x", fmi2ModelExchange, S().description.token.c_str(), "",
                                       &S().fmi2Callbacks, fmi2False, fmi2True),
              nullptr);
    EXPECT_TRUE(Logged(S(), "co-simulation only")) << LogText(S());
    // An instance name of blanks only is refused.
    EXPECT_EQ(S().fmi2.fmi2Instantiate("  ", fmi2CoSimulation, S().description.token.c_str(), "",
                                       &S().fmi2Callbacks, fmi2False, fmi2True),
              nullptr);
    EXPECT_TRUE(Logged(S(), "blank")) << LogText(S());
  } else {
    const uint32_t reference = S().outputs[0];
    double value = 0;
    // One reference with room for 2 values: the count of values must match the references, so the
    // read is refused.
    ExpectRefused(S().fmi3.fmi3GetFloat64(S().instance, &reference, 1, &value, 2), "values for");
    ASSERT_EQ(Reset(S()), 0);
    Initialise();
    fmi3Boolean flag = false;
    // Null output pointers passed to fmi3DoStep are refused, here on an initialised instance.
    ExpectRefused(
        S().fmi3.fmi3DoStep(S().instance, 0.0, 50e-6, true, nullptr, &flag, &flag, nullptr),
        "null");
    FreeInstance(S());
    // A null logger is legal in FMI 3.0: the instance works, silently.
    void *silent = S().fmi3.fmi3InstantiateCoSimulation("x", S().description.token.c_str(), nullptr,
                                                        false, true, false, false, nullptr, 0,
                                                        nullptr, nullptr, nullptr);
    ASSERT_NE(silent, nullptr);
    // The silent instance was never initialised, so stepping is refused with the error status
    // though no logger receives the reason.
    EXPECT_EQ(S().fmi3.fmi3DoStep(silent, 0.0, 50e-6, true, &flag, &flag, &flag, &value), kError);
    S().fmi3.fmi3FreeInstance(silent);
    // Differs from the silent instantiation in asking for event mode and passing an instance
    // environment; this one must return null.
    EXPECT_EQ(
        S().fmi3.fmi3InstantiateCoSimulation("x", S().description.token.c_str(), nullptr, false,
                                             true, true, false, nullptr, 0, &S(), nullptr, nullptr),
        nullptr);
  }
}

// With logging off, refusals still return the error status, but the FMU
// stays silent, as the standard asks.
TEST_P(FmuRefusal, LoggingOffKeepsTheStatusButNotTheMessage) {
  // Switches logging off with no categories; the step that follows on an uninitialised instance
  // must still be refused.
  if (GetParam() == 2)
    ASSERT_EQ(S().fmi2.fmi2SetDebugLogging(S().instance, fmi2False, 0, nullptr), 0);
  else
    ASSERT_EQ(S().fmi3.fmi3SetDebugLogging(S().instance, false, 0, nullptr), 0);
  EXPECT_EQ(DoStep(S(), 0.0, 50e-6), kError);
  EXPECT_TRUE(S().log.empty()) << LogText(S());
}

// Names the instances with the suffixes Fmi2 and Fmi3 from the parameter.
INSTANTIATE_TEST_SUITE_P(Fmi, FmuRefusal, ::testing::Values(2, 3),
                         [](const auto &info) { return "Fmi" + std::to_string(info.param); });

}  // namespace
}  // namespace tarvelo::fmi::testing

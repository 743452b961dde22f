// The closed loop with a scripted stand-in for the controller: what the
// controller is given, when, and how fast its outputs reach the plant.
#include "run/closed_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "run/state_inference.h"

namespace tarvelo::sim {
namespace {

struct FakeController {
  int inits = 0;
  int terminates = 0;
  std::vector<double> parameters;
  int32_t inputCount = 0, outputCount = 0, storageFlag = 0;
  bool storageZero = false;
  std::vector<std::array<double, 22>> inputs;
  std::vector<double> times;
  std::function<void(long step, const double *in, double *out)> script;
};
FakeController fake;
HostInstance *const kInstance = reinterpret_cast<HostInstance *>(0x1234);

int32_t FakeInit(HostInstance **instance, int32_t, int32_t inputs, int32_t outputs,
                 const double *parameters, const double *, const double *, int32_t storageFlag,
                 const uint32_t *storage, double, double) {
  ++fake.inits;
  *instance = kInstance;
  fake.parameters.assign(parameters, parameters + 20);
  fake.inputCount = inputs;
  fake.outputCount = outputs;
  fake.storageFlag = storageFlag;
  fake.storageZero = true;
  for (int k = 0; k < 25; ++k) fake.storageZero = fake.storageZero && storage[k] == 0;
  return 0;
}

int32_t FakeStep(HostInstance *instance, int32_t, const double *in, double *out, int32_t,
                 uint32_t *, double time) {
  EXPECT_EQ(instance, kInstance);
  std::array<double, 22> copy;
  std::copy(in, in + 22, copy.begin());
  fake.inputs.push_back(copy);
  fake.times.push_back(time);
  if (fake.script) fake.script(static_cast<long>(fake.inputs.size()) - 1, in, out);
  return 0;
}

int32_t FakeTerminate(HostInstance *instance) {
  EXPECT_EQ(instance, kInstance);
  ++fake.terminates;
  return 0;
}

constexpr ControllerEntryPoints kFake{FakeInit, FakeStep, FakeTerminate};

Scenario ShortScenario(double duration) {
  Scenario s;
  s.name = "test";
  s.duration = duration;
  CommandPoint start;
  start.time = 0.0;
  start.run = 1.0;
  start.mode = 2.0;
  start.activePower = 0.25;
  start.reactivePower = -0.5;
  s.commands.push_back(start);
  return s;
}

class ClosedLoop : public testing::Test {
 protected:
  void SetUp() override { fake = FakeController{}; }
};

TEST_F(ClosedLoop, AnEventAtAStepTimeActsFromThatStepInTheRecord) {
  // Steps 3 and 24691: 3 x 50e-6 and 24691 x 50e-6 are not the decimal
  // instants 0.00015 s and 1.23455 s, a running sum is further off still.
  for (const long first : {3L, 24691L}) {
    Scenario s = ShortScenario(TimeAfterSteps(first + 10, kControllerStep));
    GridEvent sag;
    sag.start = first == 3 ? 0.00015 : 1.23455;
    sag.duration = 0.00025;  // 5 steps
    sag.magnitude = 0.0;
    s.events.push_back(sag);
    std::vector<double> source;
    std::vector<double> times;
    RunClosedLoop(s, kFake, [&](const StepRecord &r) {
      source.push_back(std::abs(r.plant.sourceVoltage[0]) + std::abs(r.plant.sourceVoltage[1]));
      times.push_back(r.time);
      // The plant keeps the same instant as the record, step for step.
      ASSERT_EQ(r.plant.time, r.time);
    });
    ASSERT_EQ(source.size(), static_cast<std::size_t>(first + 10));
    EXPECT_EQ(times[first], sag.start);
    EXPECT_GT(source[first - 1], 1.0) << "step before the event";
    for (long n = first; n < first + 5; ++n) EXPECT_EQ(source[n], 0.0) << "step " << n;
    EXPECT_GT(source[first + 5], 1.0) << "step after the event";
  }
}

TEST_F(ClosedLoop, CallsTheEntryPointsAsAHostDoes) {
  Scenario s = ShortScenario(0.01);
  s.controllerParameters[12] = 1.75;
  std::vector<double> stepTimes;
  const long steps =
      RunClosedLoop(s, kFake, [&](const StepRecord &r) { stepTimes.push_back(r.time); });
  EXPECT_EQ(steps, 200);
  EXPECT_EQ(fake.inits, 1);
  EXPECT_EQ(fake.terminates, 1);
  EXPECT_EQ(fake.inputCount, 22);
  EXPECT_EQ(fake.outputCount, 22);
  EXPECT_EQ(fake.storageFlag, 1);
  EXPECT_TRUE(fake.storageZero);
  EXPECT_EQ(fake.parameters[12], 1.75);
  ASSERT_EQ(fake.times.size(), 200u);
  for (std::size_t n = 0; n < fake.times.size(); ++n) {
    // Step index x 50 us rounded once: the decimal instant, 0.00015 at step 3.
    EXPECT_EQ(fake.times[n], static_cast<double>(n) / 20000.0);
  }
  EXPECT_EQ(stepTimes, fake.times);
}

TEST_F(ClosedLoop, InputVectorCarriesScaledMeasurementsAndCommands) {
  Scenario s = ShortScenario(0.02);  // one period
  std::vector<StepRecord> records;
  RunClosedLoop(s, kFake, [&](const StepRecord &r) { records.push_back(r); });
  ASSERT_EQ(records.size(), fake.inputs.size());
  for (std::size_t n = 0; n < records.size(); n += 17) {
    const auto &in = fake.inputs[n];
    const PlantSignals &p = records[n].plant;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(in[0 + k], p.gridVoltage[k] / 2000.0);
      EXPECT_EQ(in[6 + k], p.converterVoltage[k] / 2000.0);
      EXPECT_EQ(in[9 + k], p.converterCurrent[k] / 50000.0);
    }
    EXPECT_EQ(in[12], 1200.0 / 2000.0);
    EXPECT_EQ(in[17], 1.0);
    EXPECT_EQ(in[18], 0.25);
    EXPECT_EQ(in[19], -0.5);
    EXPECT_EQ(in[21], 2.0);
    for (int unused : {3, 4, 5, 13, 14, 20}) EXPECT_EQ(in[unused], 0.0);
  }
  // With the breaker open the grid inputs show the source: 690 V line to line.
  double peak = 0.0;
  for (const auto &in : fake.inputs) peak = std::max(peak, std::fabs(in[0] - in[1]) * 2000.0);
  EXPECT_NEAR(peak, 690.0 * std::sqrt(2.0), 1.0);
}

TEST_F(ClosedLoop, CommandsTakeEffectOnTheFirstStepAtOrAfterTheirTime) {
  Scenario s = ShortScenario(0.002);
  CommandPoint between;  // between steps 10 and 11
  between.time = 0.000525;
  between.activePower = 0.75;
  CommandPoint onStep;  // on step 20; the others keep their values
  onStep.time = 0.001;
  onStep.run = 0.0;
  onStep.reactivePower = 0.125;
  s.commands.push_back(between);
  s.commands.push_back(onStep);
  RunClosedLoop(s, kFake, nullptr);
  struct Expected {
    long first, last;
    double run, active, reactive;
  };
  for (const Expected &e : {Expected{0, 10, 1.0, 0.25, -0.5}, Expected{11, 19, 1.0, 0.75, -0.5},
                            Expected{20, 39, 0.0, 0.75, 0.125}}) {
    for (long n = e.first; n <= e.last; ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(fake.inputs[n][17], e.run);
      EXPECT_EQ(fake.inputs[n][18], e.active);
      EXPECT_EQ(fake.inputs[n][19], e.reactive);
      EXPECT_EQ(fake.inputs[n][21], 2.0);
    }
  }
}

TEST_F(ClosedLoop, OutputsActOnThePlantWithinTheSameStep) {
  // Step 10 closes the breaker and modulates; the very next measurement must
  // show both, and nothing may show before.
  fake.script = [](long step, const double *, double *out) {
    if (step >= 10) {
      out[0] = 0.5;
      out[1] = -0.25;
      out[2] = -0.25;
      out[3] = -1.0;
    }
  };
  std::vector<StepRecord> records;
  RunClosedLoop(ShortScenario(0.002), kFake, [&](const StepRecord &r) { records.push_back(r); });
  for (int n = 0; n <= 10; ++n) {
    EXPECT_FALSE(records[n].plant.breakerClosed) << n;
    EXPECT_EQ(records[n].plant.converterCurrent[0], 0.0) << n;
  }
  EXPECT_TRUE(records[11].plant.breakerClosed);
  EXPECT_GT(records[11].plant.converterCurrent[0], 1.0);
  EXPECT_FALSE(records[11].plant.bridgeBlocked);
}

TEST_F(ClosedLoop, ModulationDelayHoldsTheReferencesBackByWholeSteps) {
  fake.script = [](long step, const double *, double *out) {
    if (step >= 10) {
      out[0] = 0.5;
      out[1] = -0.25;
      out[2] = -0.25;
      out[3] = -1.0;
    }
  };
  Scenario s = ShortScenario(0.002);
  s.plant.modulationDelay = 100e-6;  // two steps
  std::vector<StepRecord> records;
  RunClosedLoop(s, kFake, [&](const StepRecord &r) { records.push_back(r); });
  EXPECT_TRUE(records[11].plant.breakerClosed);  // the breaker is not delayed
  for (int n = 0; n <= 12; ++n) EXPECT_EQ(records[n].plant.converterCurrent[0], 0.0) << n;
  EXPECT_GT(records[13].plant.converterCurrent[0], 1.0);
}

TEST_F(ClosedLoop, PowerInputsAreKilowattsAtTheConnectionWithTheirSigns) {
  // A bridge voltage leading the grid exports; the input must say so in kW.
  fake.script = [](long step, const double *, double *out) {
    const double angle =
        2.0 * 3.141592653589793 * 50.0 * (static_cast<double>(step) + 0.5) * 50e-6 + 0.1;
    for (int k = 0; k < 3; ++k) out[k] = 563.38 / 600.0 * std::cos(angle - 2.0943951023931957 * k);
    out[3] = -1.0;
  };
  std::vector<StepRecord> records;
  RunClosedLoop(ShortScenario(0.4), kFake, [&](const StepRecord &r) { records.push_back(r); });
  const StepRecord &last = records.back();
  EXPECT_GT(last.plant.activePower, 100e3);
  EXPECT_NEAR(fake.inputs.back()[15], last.plant.activePower / 1000.0, 1e-9);
  EXPECT_NEAR(fake.inputs.back()[16], last.plant.reactivePower / 1000.0, 1e-9);
}

TEST(StateInference, FollowsTheVisibleOutputs) {
  StateInference inference;
  std::array<double, 22> out{};
  EXPECT_EQ(InferState(&inference, out, true), 0);
  out[0] = 0.3;
  EXPECT_EQ(InferState(&inference, out, false), 6);
  out[3] = -1.0;
  out[13] = 12.0;  // left over from before: no evidence of current control yet
  EXPECT_EQ(InferState(&inference, out, false), 7);
  EXPECT_EQ(InferState(&inference, out, false), 7);
  out[13] = 15.0;  // the current loops have run
  EXPECT_EQ(InferState(&inference, out, false), 8);
  out[13] = 12.0;
  EXPECT_EQ(InferState(&inference, out, false), 8);
  out[10] = 1.0;
  EXPECT_EQ(InferState(&inference, out, true), 9);
  out[10] = 0.0;
  out[3] = 0.0;
  EXPECT_EQ(InferState(&inference, out, true), 0);
  out[3] = -1.0;  // a new connection must show current control again
  EXPECT_EQ(InferState(&inference, out, false), 7);
  out[13] = 20.0;
  EXPECT_EQ(InferState(&inference, out, false), 8);
  // Blocked while connected with the fault word masked (ride-through off):
  // a trip all the same, not a converter running in state 8.
  EXPECT_EQ(InferState(&inference, out, true), 9);
}

}  // namespace
}  // namespace tarvelo::sim

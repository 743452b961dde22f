// Which task runs on which step. Each task is recognised by a field only it
// writes: the field is set to an impossible value before a step, and a task
// that ran has overwritten it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "frame/controller_harness.h"
#include "support/reference_run.h"

namespace tarvelo::testing {
namespace {

constexpr double kPoison = -1.0e300;

struct TaskProbe {
  const char *name;
  double &(*field)(ConverterController &);
};

// sin(theta) of the loop (fast task), the current command of the power loops
// (power task, clamped to the current limit), the mean line RMS (slow task,
// never negative) and the ride-through current base (settings task).
const TaskProbe kProbes[] = {
    {"fast", [](ConverterController &c) -> double & { return c.pll->sinTheta; }},
    {"power",
     [](ConverterController &c) -> double & { return c.powerControl->activeCurrentCommand; }},
    {"slow", [](ConverterController &c) -> double & { return c.measurement->meanLineVoltageRms; }},
    {"settings", [](ConverterController &c) -> double & { return c.rideThrough->currentBase; }},
};
constexpr int kTaskCount = 4;

// Steps the controller `steps` times on a live grid and records, per step,
// which tasks ran.
std::vector<std::array<bool, kTaskCount>> RecordTasks(int steps) {
  ResetProcessWideValues();
  InProcessController controller;
  const SyntheticGrid grid;
  double inputs[TARVELO_INPUT_COUNT] = {};
  double outputs[TARVELO_OUTPUT_COUNT];
  inputs[17] = 1.0;
  inputs[21] = 2.0;
  std::vector<std::array<bool, kTaskCount>> ran(steps);
  for (int k = 0; k < steps; ++k) {
    grid.Fill(k * 0.00005, inputs);
    double saved[kTaskCount];
    for (int t = 0; t < kTaskCount; ++t) {
      double &field = kProbes[t].field(*controller);
      saved[t] = field;
      field = kPoison;
    }
    EXPECT_EQ(controller.Step(inputs, outputs), 0);
    for (int t = 0; t < kTaskCount; ++t) {
      double &field = kProbes[t].field(*controller);
      ran[k][t] = field != kPoison;
      if (!ran[k][t]) field = saved[t];  // leave the controller as it was
    }
  }
  return ran;
}

TEST(Scheduler, FirstRunOfEachTaskIsOnTheFourthEleventhHundredFirstAndFiveThousandFirstCall) {
  const auto ran = RecordTasks(5002);
  const int firstCall[kTaskCount] = {4, 11, 101, 5001};
  for (int t = 0; t < kTaskCount; ++t) {
    SCOPED_TRACE(kProbes[t].name);
    int first = 0;
    for (size_t k = 0; k < ran.size() && first == 0; ++k) {
      if (ran[k][t]) first = static_cast<int>(k) + 1;
    }
    EXPECT_EQ(first, firstCall[t]);
  }
}

TEST(Scheduler, TasksRunOnFixedPhasesAndNeverTwoOnOneStep) {
  const int steps = 25001;
  const auto ran = RecordTasks(steps);
  const int period[kTaskCount] = {6, 20, 200, 10000};
  const int phase[kTaskCount] = {3, 10, 100, 5000};
  int counts600[kTaskCount] = {};
  for (int k = 0; k < steps; ++k) {
    int running = 0;
    for (int t = 0; t < kTaskCount; ++t) {
      EXPECT_EQ(ran[k][t], k % period[t] == phase[t]) << kProbes[t].name << " step " << k;
      running += ran[k][t];
      if (k < 600) counts600[t] += ran[k][t];
    }
    EXPECT_LE(running, 1) << "step " << k;
  }
  EXPECT_EQ(counts600[0], 100);
  EXPECT_EQ(counts600[1], 30);
  EXPECT_EQ(counts600[2], 3);
  EXPECT_EQ(counts600[3], 0);
}

TEST(Scheduler, CountersAdvanceInOrderAndWrapAtTheirModuli) {
  InProcessController controller;
  struct Case {
    int32_t before[4];
    int32_t after[4];
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {1, 1, 1, 1}},
      {{5, 19, 199, 9999}, {0, 0, 0, 0}},
      {{4, 18, 198, 9998}, {5, 19, 199, 9999}},
      {{3, 10, 100, 5000}, {4, 11, 101, 5001}},
  };
  for (const Case &c : cases) {
    *controller->phase6 = c.before[0];
    *controller->phase20 = c.before[1];
    *controller->phase200 = c.before[2];
    *controller->phase10000 = c.before[3];
    AdvanceTaskCounters(*controller);
    EXPECT_EQ(*controller->phase6, c.after[0]);
    EXPECT_EQ(*controller->phase20, c.after[1]);
    EXPECT_EQ(*controller->phase200, c.after[2]);
    EXPECT_EQ(*controller->phase10000, c.after[3]);
  }
}

TEST(Scheduler, EachTaskReturnsAtOnceWhenItIsNotItsTurn) {
  InProcessController controller;
  *controller->phase6 = 2;
  *controller->phase20 = 9;
  *controller->phase200 = 99;
  *controller->phase10000 = 4999;
  for (const TaskProbe &probe : kProbes) probe.field(*controller) = kPoison;
  RunFastTask(*controller);
  RunPowerTask(*controller);
  RunSlowTask(*controller);
  RunSettingsTask(*controller);
  for (const TaskProbe &probe : kProbes) EXPECT_EQ(probe.field(*controller), kPoison) << probe.name;
}

// The frequency detectors record the value they evaluated: a detector still
// holding its poison was not evaluated.
TEST(Scheduler, SlowTaskChecksFrequencyOnlyAboveHalfAPerUnitVoltage) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double voltagePu;
    bool checked;
  };
  const Case cases[] = {
      {0.5, false},
      {std::nextafter(0.5, 1.0), true},
      {0.0, false},
      {-2.0, false},
      {nan, false},
      {1.0, true},
      {std::numeric_limits<double>::infinity(), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.voltagePu);
    InProcessController controller;
    *controller->phase200 = SLOW_TASK_PHASE;
    controller->rideThrough->voltagePu = c.voltagePu;
    controller->pll->frequency = 51.25;
    controller->protection->overFrequencyStage2.value = kPoison;
    controller->protection->overVoltageStage2.value = kPoison;
    RunSlowTask(*controller);
    EXPECT_EQ(controller->protection->overFrequencyStage2.value, c.checked ? 51.25 : kPoison);
    // The voltage detectors run in any case.
    EXPECT_TRUE(SameValue(controller->protection->overVoltageStage2.value, c.voltagePu));
  }
}

// The step restores the saved words at its very end, after the outputs.
TEST(Scheduler, StepRestoresTheSavedWordsOnceForTheFirstCallWithFlagOne) {
  uint32_t storage[TARVELO_STORAGE_WORDS] = {0xAAAA, 0xBBBB, 0xCCCC};
  InProcessController controller(kDefaultParameterVector.data(), 1, storage);
  double inputs[TARVELO_INPUT_COUNT] = {};
  double outputs[TARVELO_OUTPUT_COUNT];
  storage[0] = storage[1] = 0;
  EXPECT_EQ(StepController(*controller, inputs, outputs, 0, storage), 0);
  EXPECT_EQ(storage[0], 0u);
  EXPECT_EQ(*controller->storageRestored, 0);
  EXPECT_EQ(StepController(*controller, inputs, outputs, 1, storage), 0);
  EXPECT_EQ(storage[0], 0xAAAAu);
  EXPECT_EQ(storage[1], 0xBBBBu);
  EXPECT_EQ(storage[2], 0xCCCCu);
  EXPECT_EQ(*controller->storageRestored, 1);
  storage[0] = 5;
  EXPECT_EQ(StepController(*controller, inputs, outputs, 1, storage), 0);
  EXPECT_EQ(storage[0], 5u);
}

}  // namespace
}  // namespace tarvelo::testing

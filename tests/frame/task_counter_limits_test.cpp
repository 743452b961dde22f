// The task counters only ever count within their period: the schedule after
// 2^31 or any other number of steps is the one of the first steps.
#include <gtest/gtest.h>

#include <cstdint>

#include "frame/controller.h"
#include "support/in_process_controller.h"

namespace tarvelo {
namespace {

// Every counter stays below its modulus, and after 30000 steps (the least
// common multiple of 6, 20, 200 and 10000) all four are back where they
// started: the schedule repeats for ever and no counter can overflow. Over
// that cycle each task falls on its own phase, and the settings task runs
// three times, 10000 steps apart.
TEST(TaskCounterLimits, CountersRepeatEvery30000Steps) {
  int32_t phase6 = 0, phase20 = 0, phase200 = 0, phase10000 = 0, restored = 0;
  ConverterController c{};
  c.phase6 = &phase6;
  c.phase20 = &phase20;
  c.phase200 = &phase200;
  c.phase10000 = &phase10000;
  c.storageRestored = &restored;
  int settingsRuns = 0;
  long lastSettingsStep = -1;
  for (long step = 0; step < 30000; ++step) {
    ASSERT_GE(phase6, 0);
    ASSERT_LT(phase6, 6);
    ASSERT_GE(phase20, 0);
    ASSERT_LT(phase20, 20);
    ASSERT_GE(phase200, 0);
    ASSERT_LT(phase200, 200);
    ASSERT_GE(phase10000, 0);
    ASSERT_LT(phase10000, 10000);
    if (phase10000 == SETTINGS_TASK_PHASE) {
      if (lastSettingsStep >= 0) {
        EXPECT_EQ(step - lastSettingsStep, 10000);
      }
      lastSettingsStep = step;
      ++settingsRuns;
    }
    AdvanceTaskCounters(c);
  }
  EXPECT_EQ(settingsRuns, 3);
  EXPECT_EQ(phase6, 0);
  EXPECT_EQ(phase20, 0);
  EXPECT_EQ(phase200, 0);
  EXPECT_EQ(phase10000, 0);
}

// A controller whose counters are at the end of their period (as after
// 2^31 steps, or any other count) still runs the settings task on phase
// 5000 and only there.
TEST(TaskCounterLimits, SettingsTaskRunsOnItsPhaseFromTheEndOfAPeriod) {
  testing::InProcessController c;
  ASSERT_TRUE(c.Ok());
  // 2^31 steps leave the counters at 2^31 mod the period.
  const long long steps = 2147483648LL;
  *c->phase6 = static_cast<int32_t>(steps % 6);
  *c->phase20 = static_cast<int32_t>(steps % 20);
  *c->phase200 = static_cast<int32_t>(steps % 200);
  *c->phase10000 = static_cast<int32_t>(steps % 10000);  // 3648
  double inputs[TARVELO_INPUT_COUNT] = {};
  inputs[21] = 2.0;  // ride-through requested: the refresh enables it
  double outputs[TARVELO_OUTPUT_COUNT];
  long step = 0;
  while (c->rideThrough->inverseRatedVoltage == 0.0 && step < 20000) {
    c.Step(inputs, outputs);
    ++step;
  }
  EXPECT_EQ(step, SETTINGS_TASK_PHASE - 3648 + 1);
  EXPECT_EQ(c->rideThrough->currentBase, 2500.0);
  EXPECT_EQ(c->rideThrough->enabled, 1);
}

}  // namespace
}  // namespace tarvelo

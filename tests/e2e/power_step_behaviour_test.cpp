// An active power command step seen from the exported interface: held
// until current control runs, then ramped by 862.5 W per power task and
// turned into the d-axis current reference.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/open_loop_session.h"
#include "support/working_directory.h"

namespace tarvelo {
namespace {

using testing::LoadedLibrary;
using testing::OpenLoopHost;
using testing::OpenLoopSession;
using testing::ScopedWorkingDirectory;
using testing::SlowTickStep;

bool IsPowerStep(int64_t step) { return step % 20 == 10; }

TEST(PowerStepBehaviour, CommandRampsOnceCurrentControlRuns) {
  ScopedWorkingDirectory folder;
  LoadedLibrary library;
  ASSERT_TRUE(library.Ok());
  OpenLoopSession session(library);
  ASSERT_TRUE(session.Ok());
  OpenLoopHost host;
  host.activePowerPu = 0.5;  // 862.5 kW, from the start
  // The host's power meter follows the ramped reference one step late.
  const int64_t firstRamp = SlowTickStep(312) + 10;  // first power task in state 8
  double previousReference = 0.0;
  double previousCurrent = 0.0;
  int ramps = 0;
  while (session.Steps() < firstRamp + 1000 * 20 + 100) {
    const int64_t step = session.Steps();
    const auto &out = session.Step(host);
    host.measuredActiveKw = out[14] / 1000.0;
    if (step < firstRamp) {
      ASSERT_EQ(out[14], 0.0) << "step " << step;
      ASSERT_EQ(out[12], 0.0) << "step " << step;
      continue;
    }
    if (!IsPowerStep(step)) {
      ASSERT_EQ(out[14], previousReference);
      continue;
    }
    ++ramps;
    const double expected = std::min(862.5 * ramps, 862500.0);
    ASSERT_EQ(out[14], expected) << "power task " << ramps;
    ASSERT_NEAR(out[15], previousReference, 1e-6) << "power task " << ramps;  // kW to W
    previousReference = out[14];
  }
  EXPECT_EQ(previousReference, 862500.0);
  // Current control follows the active current command of the last power
  // task: about the reference over the line voltage, plus the loop's share.
  previousCurrent = session.Outputs()[12];
  EXPECT_GT(previousCurrent, 862500.0 / 700.0);
  EXPECT_LT(previousCurrent, (862500.0 + 10000.0) / 680.0);
}

}  // namespace
}  // namespace tarvelo

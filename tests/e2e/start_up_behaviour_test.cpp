// A host stepping the library every 50 us with a balanced 690 V grid and
// converter-side voltages equal to the grid voltages: the controller builds
// up its voltage, confirms synchronism, raises the connect command and
// reaches grid current control on the predicted slow ticks.
#include <gtest/gtest.h>

#include <cmath>

#include "support/open_loop_session.h"
#include "support/working_directory.h"

namespace tarvelo {
namespace {

using testing::IsFastStep;
using testing::LoadedLibrary;
using testing::OpenLoopHost;
using testing::OpenLoopSession;
using testing::ScopedWorkingDirectory;
using testing::SlowTickStep;

// Voltage control starts with state 6 (tick 157), current control with
// state 8 (tick 312), each at the first fast task after that slow tick.
constexpr int64_t kFirstVoltageControlStep = 31305;  // after step 31300
constexpr int64_t kFirstCurrentControlStep = 62301;  // after step 62300
constexpr int64_t kConnectCommandStep = SlowTickStep(259);

TEST(StartUpBehaviour, ReachesGridCurrentControlOnTheSlowTickPredicted) {
  static_assert(SlowTickStep(157) == 31300 && SlowTickStep(312) == 62300);
  ScopedWorkingDirectory folder;
  LoadedLibrary library;
  ASSERT_TRUE(library.Ok());
  OpenLoopSession session(library);
  ASSERT_TRUE(session.Ok());
  OpenLoopHost host;

  int64_t firstConnect = -1, firstCurrentGain = -1, firstModulation = -1;
  int64_t voltageControlChecks = 0;
  while (session.Steps() < 64000) {
    const int64_t step = session.Steps();
    const auto &out = session.Step(host);
    ASSERT_TRUE(out[3] == 0.0 || out[3] == -1.0) << "step " << step;
    if (out[3] == -1.0 && firstConnect < 0) firstConnect = step;
    if (firstConnect >= 0) {
      ASSERT_EQ(out[3], -1.0) << "step " << step;
    }
    // Element 11 shows the q-loop kp: the parameter until current control
    // first runs and rewrites it.
    if (out[11] != 0.25 && firstCurrentGain < 0) {
      firstCurrentGain = step;
      EXPECT_EQ(out[11], 0.3);
    }
    const bool modulating = out[0] != 0.0 || out[1] != 0.0 || out[2] != 0.0;
    if (modulating && firstModulation < 0) firstModulation = step;
    for (int k = 0; k < 3; ++k) {
      ASSERT_LE(std::fabs(out[k]), 1.0) << "step " << step;
    }
    if (step >= kFirstVoltageControlStep && step < kFirstCurrentControlStep && IsFastStep(step)) {
      // Voltage control: zero component 0, so the three references sum to 0.
      ASSERT_TRUE(modulating) << "step " << step;
      ASSERT_NEAR(out[0] + out[1] + out[2], 0.0, 1e-12) << "step " << step;
      ++voltageControlChecks;
    }
    if (step >= kFirstCurrentControlStep) {
      ASSERT_TRUE(modulating) << "step " << step;
    }
  }
  EXPECT_EQ(firstModulation, kFirstVoltageControlStep);
  EXPECT_EQ(firstConnect, kConnectCommandStep);
  EXPECT_EQ(firstCurrentGain, kFirstCurrentControlStep);
  EXPECT_GT(voltageControlChecks, 5000);
  // The per-unit grid voltage seen by ride-through and protection.
  EXPECT_NEAR(session.Outputs()[8], 1.0, 0.01);
  EXPECT_EQ(session.Outputs()[10], 0.0);
  EXPECT_EQ(session.Outputs()[7], 0.0);
}

}  // namespace
}  // namespace tarvelo

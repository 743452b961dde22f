// A host whose converter currents follow the controller's d/q current
// references of the previous step, turned back to three phases with the
// grid angle: grid current control then sees its references met, through a
// power step and a sag ridden through.
#include <gtest/gtest.h>

#include <cmath>

#include "support/open_loop_session.h"
#include "support/working_directory.h"

namespace tarvelo {
namespace {

using testing::IsFastStep;
using testing::kStepSeconds;
using testing::LoadedLibrary;
using testing::OpenLoopHost;
using testing::OpenLoopSession;
using testing::ScopedWorkingDirectory;
using testing::SlowTickStep;

// Converter currents (input scaling, amperes / 50000) for d/q values in the
// frame of the controller's current transforms. With these grid voltages
// the locked angle is the line-voltage phase, omega t + 30 degrees, and the
// current frame lags it by 29.7 degrees.
void SetPlantCurrents(OpenLoopHost &host, int64_t step, double d, double q) {
  const double angle =
      2.0 * M_PI * 50.0 * kStepSeconds * static_cast<double>(step) + 0.3 * M_PI / 180.0;
  const double s = std::sin(angle), c = std::cos(angle);
  const double alpha = s * d + c * q;
  const double beta = s * q - c * d;
  const double a = alpha * std::sqrt(2.0 / 3.0);
  const double b = -alpha / std::sqrt(6.0) + beta / std::sqrt(2.0);
  const double cc = -alpha / std::sqrt(6.0) - beta / std::sqrt(2.0);
  host.converterCurrentInput = {a / 50000.0, b / 50000.0, cc / 50000.0};
}

TEST(CurrentPlantBehaviour, CurrentsFollowReferencesThroughPowerStepAndSag) {
  ScopedWorkingDirectory folder;
  LoadedLibrary library;
  ASSERT_TRUE(library.Ok());
  OpenLoopSession session(library);
  ASSERT_TRUE(session.Ok());
  OpenLoopHost host;
  auto step = [&] {
    const int64_t index = session.Steps();
    const auto &out = session.Step(host);
    host.measuredActiveKw = out[14] / 1000.0;
    SetPlantCurrents(host, index + 1, out[12], out[20]);
    return index;
  };

  host.activePowerPu = 0.5;
  const int64_t settled = SlowTickStep(312) + 24000;
  while (session.Steps() < settled) step();
  const auto &out = session.Outputs();
  ASSERT_EQ(out[14], 862500.0);
  ASSERT_GT(out[12], 1000.0);
  int tracked = 0;
  while (session.Steps() < settled + 1200) {
    if (!IsFastStep(step())) continue;
    ASSERT_NEAR(out[13], out[12], 0.01 * std::fabs(out[12]) + 2.0);
    ASSERT_NEAR(out[21], out[20], 0.01 * std::fabs(out[12]) + 2.0);
    ++tracked;
  }

  // A 150 ms sag to 0.5 pu: the reactive reference of the law is met too.
  host.voltagePu = 0.5;
  const int64_t sagStart = session.Steps();
  int inFault = 0;
  while (session.Steps() < sagStart + 3000) {
    const int64_t index = step();
    if (!IsFastStep(index) || index < sagStart + 900) continue;
    ASSERT_EQ(out[6], 1.0);
    ASSERT_LT(out[20], -1800.0);
    ASSERT_NEAR(out[21], out[20], 0.01 * std::fabs(out[20]) + 2.0) << "step " << index;
    ASSERT_NEAR(out[13], out[12], 0.01 * std::fabs(out[20]) + 2.0) << "step " << index;
    ++inFault;
  }
  EXPECT_GT(tracked, 150);
  EXPECT_GT(inFault, 300);
  EXPECT_EQ(out[10], 0.0);
}

}  // namespace
}  // namespace tarvelo

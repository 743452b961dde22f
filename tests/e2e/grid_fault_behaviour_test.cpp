// Grid faults seen from the exported interface, open loop (converter-side
// voltages equal to the grid, zero converter currents): a sag ridden
// through, an under-voltage that trips protection, and control mode 1, in
// which the detectors trip without raising a fault.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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

constexpr int64_t kStateEightStep = SlowTickStep(312);

bool Modulating(const std::array<double, 22> &out) {
  return out[0] != 0.0 || out[1] != 0.0 || out[2] != 0.0;
}

// Steps until (and excluding) the step index given.
void RunUntil(OpenLoopSession &session, const OpenLoopHost &host, int64_t step) {
  while (session.Steps() < step) session.Step(host);
}

TEST(GridFaultBehaviour, SagRiddenThroughWithHoldAndRecovery) {
  ScopedWorkingDirectory folder;
  LoadedLibrary library;
  ASSERT_TRUE(library.Ok());
  OpenLoopSession session(library);
  ASSERT_TRUE(session.Ok());
  OpenLoopHost host;  // element 21 = 2: ride-through on
  // Long enough in state 8 for the pre-fault filters to settle.
  RunUntil(session, host, kStateEightStep + 24000);
  ASSERT_EQ(session.Outputs()[6], 0.0);
  ASSERT_EQ(session.Outputs()[5], 0.0);
  const double preFaultReactive = session.Outputs()[9];
  ASSERT_GT(preFaultReactive, 50.0);  // the voltage-proportional term

  // A balanced 0.5 pu sag for 150 ms (3000 steps).
  host.voltagePu = 0.5;
  const int64_t sagStart = session.Steps();
  int64_t firstActive = -1;
  int lawChecks = 0;
  while (session.Steps() < sagStart + 3000) {
    const int64_t step = session.Steps();
    const auto &out = session.Step(host);
    if (out[6] == 1.0 && firstActive < 0) firstActive = step;
    // Past the boost (121 fault calls = 726 steps) the reference is the law.
    if (firstActive >= 0 && step > firstActive + 800 && IsFastStep(step)) {
      ASSERT_EQ(out[6], 1.0);
      ASSERT_EQ(out[5], 1.0);
      ASSERT_NEAR(out[8], 0.5, 0.01);
      const double law = (out[8] - 0.85) * 2.5 * 2500 + preFaultReactive;
      ASSERT_NEAR(out[17], law, 1.0) << "step " << step;
      ASSERT_EQ(out[9], out[17]);
      ASSERT_EQ(out[19], out[9]);
      ASSERT_TRUE(Modulating(out));
      ++lawChecks;
    }
  }
  ASSERT_GE(firstActive, sagStart);
  EXPECT_LT(firstActive, sagStart + 60);  // a few fast calls of the filter
  EXPECT_GT(lawChecks, 300);

  // Recovery: ride-through ends with the voltage, the references stay in
  // ride-through mode for 121 more fast calls and fall on the 122nd.
  host.voltagePu = 1.0;
  std::vector<int64_t> fastSteps;
  int64_t activeEnd = -1, modeEnd = -1;
  while (session.Steps() < sagStart + 6000) {
    const int64_t step = session.Steps();
    const auto &out = session.Step(host);
    if (!IsFastStep(step)) continue;
    fastSteps.push_back(step);
    if (out[6] == 0.0 && activeEnd < 0) activeEnd = static_cast<int64_t>(fastSteps.size());
    if (out[5] == 0.0 && modeEnd < 0) modeEnd = static_cast<int64_t>(fastSteps.size());
  }
  ASSERT_GT(activeEnd, 0);
  EXPECT_EQ(modeEnd - activeEnd, 121);
  EXPECT_EQ(session.Outputs()[10], 0.0);  // no protection trip on the way
  EXPECT_EQ(session.Outputs()[3], -1.0);

  // After the 3000-call lock-out, a 20 ms dip is held for exactly 300 calls.
  RunUntil(session, host, session.Steps() + 3000 * 6);
  host.voltagePu = 0.5;
  const int64_t dipStart = session.Steps();
  int activeCalls = 0;
  int64_t lastActive = -1;
  while (session.Steps() < dipStart + 4000) {
    if (session.Steps() == dipStart + 400) host.voltagePu = 1.0;
    const int64_t step = session.Steps();
    const auto &out = session.Step(host);
    if (IsFastStep(step) && out[6] == 1.0) {
      if (lastActive >= 0) {
        ASSERT_EQ(step - lastActive, 6) << "held without a gap";
      }
      lastActive = step;
      ++activeCalls;
    }
  }
  EXPECT_EQ(activeCalls, 300);
}

TEST(GridFaultBehaviour, LongUnderVoltageTripsAndSendsTheMachineToFault) {
  ScopedWorkingDirectory folder;
  LoadedLibrary library;
  ASSERT_TRUE(library.Ok());
  OpenLoopSession session(library);
  ASSERT_TRUE(session.Ok());
  OpenLoopHost host;
  RunUntil(session, host, kStateEightStep + 1000);
  ASSERT_EQ(session.Outputs()[3], -1.0);
  ASSERT_TRUE(Modulating(session.Outputs()));

  host.voltagePu = 0.6;
  int64_t firstLowTick = -1, tripStep = -1, connectDrop = -1;
  while (session.Steps() < kStateEightStep + 1000 + 320 * 200) {
    const int64_t step = session.Steps();
    const auto &out = session.Step(host);
    if (step % 200 == 100 && firstLowTick < 0 && out[8] <= 0.8999999761581421) {
      firstLowTick = (step - 100) / 200 + 1;
    }
    if (out[10] == 1.0 && tripStep < 0) {
      tripStep = step;
      EXPECT_EQ(out[7], 16.0);
    }
    if (tripStep < 0) {
      ASSERT_EQ(out[7], 0.0) << "step " << step;
      if (IsFastStep(step)) {
        ASSERT_TRUE(Modulating(out)) << "step " << step;
      }
    } else {
      ASSERT_EQ(out[0], 0.0);
      ASSERT_EQ(out[1], 0.0);
      ASSERT_EQ(out[2], 0.0);
    }
    if (out[3] == 0.0 && connectDrop < 0) connectDrop = step;
  }
  ASSERT_GT(firstLowTick, 0);
  // Both under-voltage stages count from the first low tick; the 300th
  // trips, and the fast task after it raises the flag.
  const int64_t tripTick = firstLowTick + 299;
  EXPECT_GT(tripStep, SlowTickStep(tripTick));
  EXPECT_LE(tripStep, SlowTickStep(tripTick) + 6);
  // The machine decides 9 on the next tick and is in 9 on the one after;
  // the connect command drops one tick later.
  EXPECT_EQ(connectDrop, SlowTickStep(tripTick + 3));
  EXPECT_EQ(session.Outputs()[10], 1.0);
  EXPECT_EQ(session.Outputs()[7], 16.0);
}

TEST(GridFaultBehaviour, ModeOneTripsDetectorsWithoutFault) {
  // Element 21 = 1: control mode 1 from the start, on a grid held at
  // 0.6 pu. The under-voltage detectors count from the first tick and trip on
  // tick 300; the modulation is blocked from then on, but no fault is raised
  // and the machine goes on to state 8.
  ScopedWorkingDirectory folder;
  LoadedLibrary library;
  ASSERT_TRUE(library.Ok());
  OpenLoopSession session(library);
  ASSERT_TRUE(session.Ok());
  OpenLoopHost host;
  host.modeSelector = 1.0;
  host.voltagePu = 0.6;
  int64_t lastModulating = -1, firstCurrentGain = -1;
  while (session.Steps() < kStateEightStep + 2000) {
    const int64_t step = session.Steps();
    const auto &out = session.Step(host);
    ASSERT_EQ(out[10], 0.0) << "step " << step;
    ASSERT_EQ(out[7], 0.0) << "step " << step;
    ASSERT_EQ(out[6], 0.0) << "step " << step;  // ride-through needs mode 0
    if (Modulating(out)) lastModulating = step;
    if (out[11] == 0.3 && firstCurrentGain < 0) firstCurrentGain = step;
  }
  // Modulating under voltage control until the trip on tick 300: the fast
  // task right after that slow tick is the first one blocked.
  EXPECT_EQ(lastModulating, SlowTickStep(300));
  // No fault: state 8 and current control on the usual tick.
  EXPECT_EQ(firstCurrentGain, kStateEightStep + 1);
  EXPECT_EQ(session.Outputs()[3], -1.0);
}

}  // namespace
}  // namespace tarvelo

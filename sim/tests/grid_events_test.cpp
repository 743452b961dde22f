#include "plant/grid_events.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvelo::sim {
namespace {

double LineMagnitude(const GridCondition &g, int from, int to) {
  return std::abs(g.phasors[from] - g.phasors[to]) / std::sqrt(3.0);
}

TEST(GridEvents, EventsActOnlyInsideTheirWindowAndLaterOnesWin) {
  GridEvent sag;
  sag.start = 1.0;
  sag.duration = 0.15;
  sag.magnitude = 0.5;
  GridEvent deeper = sag;
  deeper.start = 1.05;
  deeper.duration = 0.05;
  deeper.magnitude = 0.05;
  const std::vector<GridEvent> events{sag, deeper};
  struct Case {
    double time;
    double magnitude;
  };
  for (const Case &c : {Case{0.999, 1.0}, Case{1.0, 0.5}, Case{1.06, 0.05}, Case{1.1, 0.5},
                        Case{1.149, 0.5}, Case{1.15, 1.0}}) {
    const GridCondition g = EvaluateGrid(events, 50.0, c.time);
    EXPECT_NEAR(std::abs(g.phasors[1]), c.magnitude, 1e-12) << "t = " << c.time;
  }
}

TEST(GridEvents, PhaseToPhaseFaultKeepsTheHealthyPhaseAndRetainsTheLineVoltage) {
  GridEvent fault;
  fault.kind = GridEventKind::PHASE_TO_PHASE;
  fault.phases = {false, true, true};
  fault.magnitude = 0.2;
  const GridCondition g = EvaluateGrid({fault}, 50.0, 0.0);
  EXPECT_NEAR(std::abs(g.phasors[0] - 1.0), 0.0, 1e-12);
  EXPECT_NEAR(LineMagnitude(g, 1, 2), 0.2, 1e-12);
  // The faulted phases stay a balanced pair about the healthy one's axis.
  EXPECT_NEAR(std::abs(g.phasors[0] + g.phasors[1] + g.phasors[2]), 0.0, 1e-12);
}

TEST(GridEvents, SagOnOnePhaseWithPhaseJump) {
  GridEvent sag;
  sag.phases = {true, false, false};
  sag.magnitude = 0.3;
  sag.phaseJump = -0.5;
  const GridCondition g = EvaluateGrid({sag}, 50.0, 0.0);
  EXPECT_NEAR(std::abs(g.phasors[0]), 0.3, 1e-12);
  EXPECT_NEAR(std::arg(g.phasors[0]), -0.5, 1e-12);
  EXPECT_NEAR(std::abs(g.phasors[1]), 1.0, 1e-12);
}

TEST(GridEvents, RampsInterpolateThenHold) {
  GridEvent ramp;
  ramp.kind = GridEventKind::FREQUENCY_RAMP;
  ramp.start = 2.0;
  ramp.duration = 1.0;
  ramp.hold = 3.0;
  ramp.from = 50.0;
  ramp.to = 47.5;
  struct Case {
    double time;
    double frequency;
  };
  for (const Case &c : {Case{1.0, 50.0}, Case{2.5, 48.75}, Case{3.5, 47.5}, Case{6.0, 50.0}}) {
    EXPECT_NEAR(EvaluateGrid({ramp}, 50.0, c.time).frequency, c.frequency, 1e-12) << c.time;
  }
}

TEST(GridEvents, LossOfVoltageAndFaultBranch) {
  GridEvent loss;
  loss.kind = GridEventKind::LOSS_OF_VOLTAGE;
  GridEvent fault;
  fault.kind = GridEventKind::FAULT;
  fault.resistance = 0.01;
  fault.phases = {true, false, true};
  const GridCondition g = EvaluateGrid({loss, fault}, 50.0, 0.0);
  for (const auto &p : g.phasors) EXPECT_EQ(std::abs(p), 0.0);
  EXPECT_EQ(g.faultPhases, (std::array<bool, 3>{true, false, true}));
  EXPECT_DOUBLE_EQ(g.faultResistance, 0.01);
  EXPECT_EQ(EvaluateGrid({fault}, 50.0, -1.0).faultPhases,
            (std::array<bool, 3>{false, false, false}));
}

}  // namespace
}  // namespace tarvelo::sim

namespace tarvelo::sim {
namespace {

TEST(GridEvents, ConditionHoldsUntilTheNextBoundaryOrWhileARampMoves) {
  GridEvent sag;
  sag.start = 1.0;
  sag.duration = 0.15;
  sag.magnitude = 0.5;
  GridEvent ramp;
  ramp.kind = GridEventKind::FREQUENCY_RAMP;
  ramp.start = 2.0;
  ramp.duration = 0.5;
  ramp.hold = 1.0;
  ramp.from = 50.0;
  ramp.to = 51.0;
  GridEvent fault;
  fault.kind = GridEventKind::FAULT;
  fault.start = 5.0;  // no duration: to the end
  const std::vector<GridEvent> events{sag, ramp, fault};
  struct Case {
    double time;
    double until;  // s, a boundary; the time itself while the ramp moves
  };
  // Boundaries count from a nanosecond before the instant they name, so that
  // a step instant within rounding of them is on their side.
  auto expected = [](const Case &c) {
    return c.until == c.time || c.until == kForever ? c.until : c.until - 1e-9;
  };
  const Case cases[] = {
      {0.0, 1.0}, {1.0, 1.15}, {1.1, 1.15}, {1.15, 2.0}, {2.0, 2.0},
      {2.3, 2.3}, {2.5, 3.5},  {3.0, 3.5},  {3.5, 5.0},  {5.0, kForever},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(GridConditionHoldsUntil(events, c.time), expected(c)) << "t = " << c.time;
  }
  // Wherever it says the condition holds, it does.
  for (double t = 0.0; t < 6.0; t += 0.01) {
    const double until = GridConditionHoldsUntil(events, t);
    if (until == t) continue;
    const GridCondition now = EvaluateGrid(events, 50.0, t);
    const double laterTime = std::min(until, 7.0) - 1e-9;
    const GridCondition later = EvaluateGrid(events, 50.0, laterTime);
    SCOPED_TRACE(testing::Message() << "from " << t << " to " << laterTime);
    EXPECT_EQ(now.frequency, later.frequency);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(now.phasors[k], later.phasors[k]);
      EXPECT_EQ(now.faultPhases[k], later.faultPhases[k]);
    }
  }
}

}  // namespace
}  // namespace tarvelo::sim

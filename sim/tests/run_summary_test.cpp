// The summary's figures on a hand-made run whose answers are known.
#include "run/run_summary.h"

#include <gtest/gtest.h>

#include <functional>

#include "run/reactive_law.h"

namespace tarvelo::sim {
namespace {

using Sample = SummaryCollector::Sample;

// A run at 1 pu: connects at 0.4 s, runs from 0.5 s; `shape` sets each
// sample's disturbance-dependent values.
SummaryCollector MakeRun(double duration, const std::function<void(Sample *)> &shape) {
  SummaryCollector c;
  Scenario scenario;
  scenario.duration = duration;
  StartSummary(&c, scenario);
  for (long n = 0; n * 50e-6 < duration; ++n) {
    Sample x{};
    x.time = n * 50e-6;
    x.state = x.time >= 0.5 ? 8 : (x.time >= 0.4 ? 7 : (x.time >= 0.1 ? 6 : 0));
    x.connect = x.time >= 0.4;
    x.breaker = x.connect;
    x.blocked = x.time < 0.1;
    x.run = true;
    x.activePower = x.state == 8 ? 1725.0 : 0.0;
    x.voltagePu = 1.0;
    x.voltageLl = 690.0;
    x.reactiveRef = 100.0;
    x.mismatch = x.time < 0.4 ? 0.01 : 0.0;
    shape(&x);
    c.samples.push_back(x);
  }
  return c;
}

Scenario SagScenario(std::vector<GridEvent> events, double duration) {
  Scenario s;
  s.name = "made";
  s.duration = duration;
  s.events = std::move(events);
  CommandPoint p;
  p.activePower = 1.0;
  s.commands.push_back(p);
  return s;
}

GridEvent Sag(double start, double duration, double magnitude) {
  GridEvent e;
  e.start = start;
  e.duration = duration;
  e.magnitude = magnitude;
  return e;
}

TEST(RunSummary, SequenceTimesAndSteadyState) {
  const SummaryCollector c = MakeRun(2.0, [](Sample *x) {
    if (x->state == 8) x->activePower = 1726.0;
  });
  const RunSummary r = Summarise(c, SagScenario({}, 2.0));
  EXPECT_EQ(r.runCommandTime, 0.0);
  EXPECT_NEAR(r.modulationStart, 0.1, 1e-9);
  EXPECT_NEAR(r.connectTime, 0.4, 1e-9);
  EXPECT_NEAR(r.runningTime, 0.5, 1e-9);
  EXPECT_NEAR(r.syncDuration, 0.3, 1e-9);
  EXPECT_NEAR(r.connectionMismatch, 0.01, 1e-12);
  EXPECT_FALSE(r.oscillatingAtConnection);
  ASSERT_TRUE(r.steadyWindowValid);
  EXPECT_NEAR(r.steadyFrom, 1.5, 1e-12);
  EXPECT_NEAR(r.activePowerError, 1.0 / 1725.0, 1e-12);
  EXPECT_EQ(r.finalState, 8);
}

TEST(RunSummary, OscillationBeforeConnectionIsFlagged) {
  const SummaryCollector c = MakeRun(1.0, [](Sample *x) {
    if (x->time < 0.4) x->mismatch = 0.2;
  });
  EXPECT_TRUE(Summarise(c, SagScenario({}, 1.0)).oscillatingAtConnection);
}

TEST(RunSummary, SagFiguresAndRecoveryTime) {
  // Sag 1.0 to 1.15 s at 0.5 pu; the reference follows the law exactly and P
  // needs 20 ms after the end to come back.
  const double law = ReactiveCurrentLaw(0.5, 100.0, kDefaultParameterVector);
  const SummaryCollector c = MakeRun(2.0, [&](Sample *x) {
    if (x->time >= 1.0 && x->time < 1.15) {
      x->voltagePu = 0.5;
      x->rideThrough = true;
      x->reactiveRef = law;
      x->activePower = 900.0;
    } else if (x->time >= 1.15 && x->time < 1.17) {
      x->activePower = 1000.0;
    }
  });
  const RunSummary r = Summarise(c, SagScenario({Sag(1.0, 0.15, 0.5)}, 2.0));
  ASSERT_EQ(r.disturbances.size(), 1u);
  const DisturbanceFigures &d = r.disturbances[0];
  EXPECT_TRUE(d.rideThroughSeen);
  EXPECT_TRUE(d.expectsRideThrough);
  EXPECT_DOUBLE_EQ(d.rideThroughShare, 1.0);
  EXPECT_NEAR(d.reactiveRef, law, 1e-9);
  EXPECT_NEAR(d.reactiveRefError, 0.0, 1e-12);
  EXPECT_NEAR(d.preActivePower, 1725.0, 1e-9);
  EXPECT_NEAR(d.recoveryTime, 0.02, 1e-9);
  EXPECT_NEAR(d.minVoltagePu, 0.5, 1e-12);
}

TEST(RunSummary, TouchingEventsAreOneChainMeasuredFromItsStart) {
  // 0.05 pu for 150 ms, then 0.85 pu for 300 ms: the pre-fault figures come
  // from before the first, the recovery from the end of the second.
  const SummaryCollector c = MakeRun(3.0, [](Sample *x) {
    if (x->time >= 1.0 && x->time < 1.45) {
      x->activePower = x->time < 1.15 ? 50.0 : 1400.0;
      x->reactiveRef = -2000.0;
      x->rideThrough = x->time < 1.2;
    } else if (x->time >= 1.45 && x->time < 1.5) {
      x->activePower = 1200.0;
    }
  });
  const RunSummary r = Summarise(c, SagScenario({Sag(1.0, 0.15, 0.05), Sag(1.15, 0.3, 0.85)}, 3.0));
  ASSERT_EQ(r.disturbances.size(), 2u);
  EXPECT_FALSE(r.disturbances[0].endsChain);
  EXPECT_EQ(r.disturbances[0].recoveryTime, kNotSeen);
  EXPECT_TRUE(r.disturbances[1].endsChain);
  EXPECT_NEAR(r.disturbances[1].preActivePower, 1725.0, 1e-9);
  EXPECT_NEAR(r.disturbances[1].recoveryTime, 0.05, 1e-9);
  EXPECT_FALSE(r.disturbances[1].expectsRideThrough);
  // Ride-through ended at 1.2 s, before the 0.85 pu part settled.
  EXPECT_EQ(r.disturbances[1].rideThroughShare, 0.0);
}

TEST(RunSummary, TripsBlockingAndPeaks) {
  const SummaryCollector c = MakeRun(2.0, [](Sample *x) {
    if (x->time >= 1.0) {
      x->fault = x->time >= 1.2;
      x->faultWord = x->fault ? 16 : 0;
      x->blocked = true;
      x->voltagePu = 0.88;
      x->activePower = 0.0;
    }
    x->peakConverterCurrent = x->time == 0.75 ? 3000.0 : 100.0;
    x->peakModulation = x->time < 0.5 ? 0.0 : (x->time < 0.6 ? 1.0 : 0.9);
    if (x->fault) x->state = 9;
  });
  const RunSummary r = Summarise(c, SagScenario({}, 2.0));
  EXPECT_NEAR(r.firstFaultTime, 1.2, 1e-9);
  EXPECT_EQ(r.faultWord, 16);
  EXPECT_DOUBLE_EQ(r.voltagePuAtFault, 0.88);
  EXPECT_NEAR(r.blockedWhileConnected, 1.0, 1e-3);
  EXPECT_EQ(r.peakConverterCurrent, 3000.0);
  EXPECT_NEAR(r.clippingFraction, 0.1 / 0.5, 1e-3);  // of the 0.5 s modulating in state 8
  EXPECT_FALSE(r.steadyWindowValid);                 // the last half second is not running
  EXPECT_EQ(r.finalState, 9);
}

}  // namespace
}  // namespace tarvelo::sim

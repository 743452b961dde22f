// The criteria of `tarvelo check` on hand-made runs whose answers are known:
// the measured reactive current against the law (and the controller's own
// reference beside it), its rise and settling, trips inside events, pole
// slips, expected trips, the envelope's time and the peak current; and the
// [check] keys that set them.
#include "run/check_criteria.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "run/reactive_law.h"
#include "run/run_summary.h"
#include "scenario/scenario_reader.h"
#include "tarvelo/fault_bits.h"

namespace tarvelo::sim {
namespace {

using Sample = SummaryCollector::Sample;

// Connected and running at 1 pu from 0.5 s, the meter reading 1 pu voltage
// and no reactive current; `shape` changes each sample.
SummaryCollector MakeRun(double duration, const std::function<void(Sample *)> &shape) {
  // Every sample starts from these defaults, and `shape` runs last on each one, so a test's
  // callback can override any field set below.
  SummaryCollector c;
  Scenario scenario;
  scenario.duration = duration;
  StartSummary(&c, scenario);
  // The sample time is the index times 50 µs and not a running sum, so the times stay on the 50 µs
  // grid; a 4 s run holds close to 80 000 samples.
  for (long n = 0; n * 50e-6 < duration; ++n) {
    Sample x{};
    x.time = n * 50e-6;
    // The state is 6 before 0.4 s, 7 from 0.4 s to 0.5 s, and 8 from 0.5 s on; the breaker closes
    // at 0.4 s, a tenth of a second before state 8.
    x.state = x.time >= 0.5 ? 8 : (x.time >= 0.4 ? 7 : 6);
    x.connect = x.breaker = x.time >= 0.4;
    x.run = true;
    // 1725 kW is 1 pu of active power here: the import test divides by 1725 to turn kW into pu.
    x.activePower = x.state == 8 ? 1725.0 : 0.0;
    x.voltagePu = x.voltagePosPu = 1.0;
    // The positive-sequence current is 1 pu only in state 8, which matches the active power above.
    x.currentPosPu = x.state == 8 ? 1.0 : 0.0;
    x.voltageLl = 690.0;
    x.frequency = 50.0;
    x.reactiveRef = 0.0;
    // The frame is observed only in state 8 and only on every sixth sample, once per 300 µs. The
    // pole-slip cases move `frameOffset` away from its 1.0 default.
    x.frameObserved = x.state == 8 && n % 6 == 3;
    x.frameOffset = 1.0;
    shape(&x);
    c.samples.push_back(x);
  }
  return c;
}

// Builds the scenario that the criteria read: one command at 1 pu active power, and the thresholds
// every test here judges against. These are a 0.05 tolerance, a 0.1 pu band, a 30 ms rise, a 60 ms
// settling time, 0.1 s to 90 % active power and a 4082 peak current limit. The TOML test reads the
// same limit as "4.082 kA".
Scenario Made(std::vector<GridEvent> events, double duration) {
  Scenario s;
  s.name = "made";
  s.duration = duration;
  s.events = std::move(events);
  CommandPoint p;
  p.activePower = 1.0;
  s.commands.push_back(p);
  s.check.reactiveCurrentTolerance = 0.05;
  s.check.reactiveCurrentBand = 0.1;
  s.check.reactiveCurrentRiseTime = 0.03;
  s.check.reactiveCurrentSettlingTime = 0.06;
  s.check.activePowerRecovery90 = 0.1;
  s.check.peakCurrentLimit = 4082.0;
  return s;
}

GridEvent Event(GridEventKind kind, double start, double duration, double magnitude) {
  GridEvent e;
  e.kind = kind;
  e.start = start;
  e.duration = duration;
  e.magnitude = magnitude;
  return e;
}

// `rfind(prefix, 0) == 0` tests whether the name starts with the prefix, so a short form such as
// "reactive current at" also works. The first match wins, and the pointer is valid only while
// `results` lives. Null is returned when nothing matches, so call sites that dereference at once
// rely on the criterion being there.
const CriterionResult *Find(const std::vector<CriterionResult> &results,
                            const std::string &prefix) {
  const auto found = std::find_if(results.begin(), results.end(), [&](const CriterionResult &r) {
    return r.name.rfind(prefix, 0) == 0;
  });
  return found == results.end() ? nullptr : &*found;
}

// A 0.5 pu sag from 1.0 to 1.2 s in which the controller's reference is the
// law's and the measured reactive current rises linearly over `rise` to
// `share` of the law's step.
std::vector<CriterionResult> Sag(double share, double rise, RunSummary *summary = nullptr) {
  // The scenario lasts 4 s even though the sag ends at 1.2 s, so the whole recovery is in the run.
  const Scenario scenario = Made({Event(GridEventKind::VOLTAGE, 1.0, 0.2, 0.5)}, 4.0);
  const double law = ReactiveCurrentLaw(0.5, 0.0, kDefaultParameterVector);
  // The reference keeps the law's own value and sign, while the measured current is compared in
  // this pu form.
  const double step = -law / 2500.0;  // pu, delivered positive
  const SummaryCollector c = MakeRun(4.0, [&](Sample *x) {
    // Samples outside [1.0 s, 1.2 s) keep the full voltage and zero reactive current from MakeRun.
    if (x->time < 1.0 || x->time >= 1.2) return;
    x->voltagePu = x->voltagePosPu = 0.5;
    x->rideThrough = true;
    x->reactiveRef = law;
    // The ramp is clamped at 1 once the elapsed time reaches `rise`. With rise = 0.01 it reaches
    // 90 % at 9 ms and the full value at 10 ms.
    x->reactiveCurrentPu = share * step * std::min(1.0, (x->time - 1.0) / rise);
  });
  // The summary is copied out only when the caller asks for it; the criteria are always evaluated
  // on the same summary.
  const RunSummary r = Summarise(c, scenario);
  if (summary != nullptr) *summary = r;
  return EvaluateCriteria(scenario, r);
}

TEST(CheckCriteria, MeasuredReactiveCurrentIsJudgedNotTheControllersReference) {
  RunSummary r;
  // A 10 ms ramp to the full step crosses 90 % after 9 ms, which is the 0.009 s checked below.
  const auto good = Sag(1.0, 0.01, &r);
  EXPECT_TRUE(Find(good, "reactive current at the connection")->passed)
      << Find(good, "reactive current at")->detail;
  EXPECT_NEAR(r.disturbances[0].reactiveRiseTime, 0.009, 1e-4);
  EXPECT_EQ(Outcome(Made({}, 2.0), good), CheckOutcome::PASS);

  // Half the current flows: the reference is still the law's, and the
  // check fails on what was measured.
  const auto half = Sag(0.5, 0.01);
  // The controller's reference is the law's value in every sample of the sag, so this criterion
  // passes even though only half the current flows.
  EXPECT_TRUE(Find(half, "controller's reactive current reference")->passed);
  EXPECT_FALSE(Find(half, "reactive current at the connection")->passed);
  EXPECT_EQ(Outcome(Made({}, 2.0), half), CheckOutcome::FAIL);

  // A scenario that only asks for the controller's reference gets the
  // measured current checked all the same.
  {
    Scenario onlyReference = Made({Event(GridEventKind::VOLTAGE, 1.0, 0.2, 0.5)}, 2.0);
    // A negative band is this scenario's only change from Made. The measured-current criterion
    // must still be produced, and it must still fail.
    onlyReference.check.reactiveCurrentBand = -1.0;
    RunSummary halfRun;
    // The half-current run is summarised with Sag's own 4 s scenario and then judged against
    // `onlyReference`.
    Sag(0.5, 0.01, &halfRun);
    const auto results = EvaluateCriteria(onlyReference, halfRun);
    ASSERT_NE(Find(results, "reactive current at the connection"), nullptr);
    EXPECT_FALSE(Find(results, "reactive current at the connection")->passed);
  }

  // Right value, too slow: 50 ms to the full step is 45 ms to 90 %.
  const auto slow = Sag(1.0, 0.05, &r);
  EXPECT_TRUE(Find(slow, "reactive current at the connection")->passed);
  EXPECT_FALSE(Find(slow, "reactive current rise time")->passed)
      << Find(slow, "reactive current rise")->detail;
  EXPECT_NEAR(r.disturbances[0].reactiveRiseTime, 0.045, 1e-4);
}

TEST(CheckCriteria, SettlingNeedsTheCurrentToStayInItsBand) {
  const Scenario scenario = Made({Event(GridEventKind::VOLTAGE, 1.0, 0.2, 0.5)}, 2.0);
  // This is the same pu step as in Sag: the law's value for a 0.5 pu sag, negated and divided by
  // 2500.
  const double step = -ReactiveCurrentLaw(0.5, 0.0, kDefaultParameterVector) / 2500.0;
  // At the step at once, but a 0.3 pu swing between 70 and 80 ms.
  const SummaryCollector c = MakeRun(2.0, [&](Sample *x) {
    if (x->time < 1.0 || x->time >= 1.2) return;
    // Only the positive-sequence voltage drops here; `voltagePu` stays at 1.0 and ride-through is
    // not set, unlike in Sag.
    x->voltagePosPu = 0.5;
    // The 0.3 pu swing leaves the 0.1 pu band, so the current is back in it for good only at 1.08
    // s. That gives a settling time of 80 ms, which is more than the 60 ms limit.
    x->reactiveCurrentPu = step + (x->time >= 1.07 && x->time < 1.08 ? 0.3 : 0.0);
  });
  const RunSummary r = Summarise(c, scenario);
  EXPECT_NEAR(r.disturbances[0].reactiveSettlingTime, 0.08, 1e-4);
  EXPECT_FALSE(Find(EvaluateCriteria(scenario, r), "reactive current settling")->passed);
}

TEST(CheckCriteria, ReactiveCurrentIsJudgedAgainstTheVoltagesAngleOrNotAtAll) {
  // A 0.5 pu sag from 1.0 to 1.2 s at full active current: the meter reads
  // the current's magnitude and its part in quadrature with the voltage.
  const double lawStep = -ReactiveCurrentLaw(0.5, 0.0, kDefaultParameterVector) / 2500.0;
  // Each case sets the voltage in the event, an optional 10 ms dip, and the quadrature and total
  // current as shares of the law's step.
  struct Case {
    const char *name;
    GridEventKind kind;
    double voltage;         // pu, positive sequence in the event
    double dipTo;           // pu, for 10 ms in the settled window (1: no dip)
    double reactiveShare;   // of the law's step, in quadrature
    double magnitudeShare;  // of the law's step, the current's magnitude
    bool assessable;
    bool passes;
  };
  // In the first case the magnitude is 1.6 times the step while the quadrature part is exactly the
  // step, so the extra is active current and the case passes. In the second case the magnitude
  // matches the law, but only 0.33 of the step is reactive, so the case fails.
  const Case cases[] = {
      {"the law's current in quadrature", GridEventKind::VOLTAGE, 0.5, 1.0, 1.0, 1.6, true, true},
      // The magnitude is the law's, but most of it is active current.
      {"the law's magnitude, a third of it reactive", GridEventKind::VOLTAGE, 0.5, 1.0, 0.33, 1.0,
       true, false},
      // A bolted fault: 0.02 pu left, the current at the law's magnitude.
      {"no voltage to refer to", GridEventKind::FAULT, 0.02, 1.0, 1.0, 1.0, false, false},
      {"the voltage below 0.1 pu for 10 ms", GridEventKind::VOLTAGE, 0.5, 0.08, 1.0, 1.0, false,
       false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    // Every case uses an event magnitude of 0.5, the FAULT case included; what differs between
    // cases is the voltage written into the samples.
    const Scenario scenario = Made({Event(k.kind, 1.0, 0.2, 0.5)}, 4.0);
    const SummaryCollector c = MakeRun(4.0, [&](Sample *x) {
      if (x->time < 1.0 || x->time >= 1.2) return;
      x->voltagePu = x->voltagePosPu = static_cast<float>(k.voltage);
      // The dip lasts from 1.10 s to 1.11 s, 100 to 110 ms into the event, while the current is
      // already at its final value.
      if (x->time >= 1.1 && x->time < 1.11) x->voltagePosPu = static_cast<float>(k.dipTo);
      x->rideThrough = true;
      x->reactiveCurrentPu = static_cast<float>(k.reactiveShare * lawStep);
      x->currentPosPu = static_cast<float>(k.magnitudeShare * lawStep);
    });
    const RunSummary r = Summarise(c, scenario);
    const auto results = EvaluateCriteria(scenario, r);
    // All three reactive criteria must agree on whether they can be assessed.
    for (const char *name : {"reactive current at the connection", "reactive current rise time",
                             "reactive current settling"}) {
      const CriterionResult *result = Find(results, name);
      ASSERT_NE(result, nullptr) << name;
      EXPECT_EQ(result->assessable, k.assessable) << result->detail;
      if (!k.assessable) {
        // A result that cannot be assessed must not pass, and its detail must give the reason it
        // was not judged.
        EXPECT_FALSE(result->passed) << "never a pass: " << result->detail;
        EXPECT_NE(result->detail.find("needed for an angle"), std::string::npos) << result->detail;
      }
    }
    if (k.assessable) {
      EXPECT_EQ(Find(results, "reactive current at the connection")->passed, k.passes)
          << Find(results, "reactive current at the connection")->detail;
    } else {
      // When the current cannot be assessed, no rise time is recorded and the printed summary says
      // so.
      EXPECT_EQ(r.disturbances[0].reactiveRiseTime, kNotSeen);
      EXPECT_NE(FormatSummary(r).find("reactive current not assessable"), std::string::npos);
    }
  }
}

TEST(CheckCriteria, RiseAndSettlingCannotContradictEachOther) {
  // The measured reactive current ramps linearly from the event's start to
  // `step` pu over `ramp` s, as the meter's one-cycle window shows a step;
  // before the event the converter delivers 1 pu of active current.
  const Scenario scenario = Made({Event(GridEventKind::VOLTAGE, 1.0, 0.2, 0.5)}, 4.0);
  // Returns the summary of a run whose reactive current ramps to `step` pu over `ramp` seconds
  // from the sag's start.
  auto run = [&](double step, double ramp) {
    const SummaryCollector c = MakeRun(4.0, [&](Sample *x) {
      if (x->time < 1.0 || x->time >= 1.2) return;
      x->voltagePu = x->voltagePosPu = 0.5;
      x->rideThrough = true;
      x->reactiveCurrentPu = static_cast<float>(step * std::min(1.0, (x->time - 1.0) / ramp));
      // The magnitude combines 1 pu of active current with the reactive part in quadrature, so it
      // changes as the reactive part rises.
      x->currentPosPu = static_cast<float>(std::hypot(1.0, x->reactiveCurrentPu));
    });
    return Summarise(c, scenario);
  };
  // 0.3 pu over 20 ms: within 0.1 pu of it after 13.3 ms, at 90 % after 18
  // ms. Settled means risen too.
  const DisturbanceFigures small = run(0.3, 0.02).disturbances[0];
  EXPECT_NEAR(small.reactiveRiseTime, 0.018, 1e-4);
  // The rise comes first: settling within the band never shows earlier than the 90 % rise.
  EXPECT_GE(small.reactiveSettlingTime, small.reactiveRiseTime);
  // 0.6 pu over 20 ms: a rise no shorter than the window's 18 ms, whatever
  // the current's magnitude did before.
  const DisturbanceFigures full = run(0.6, 0.02).disturbances[0];
  EXPECT_NEAR(full.reactiveRiseTime, 0.018, 1e-4);
  EXPECT_NEAR(full.reactiveSettlingTime, 0.018, 1e-4);  // within 0.1 pu from 16.7 ms, risen at 18
  // 0.05 pu, inside the 0.1 pu band from the start: not timed, and the
  // criteria say so, never a pass.
  const RunSummary tiny = run(0.05, 0.02);
  // A 0.05 pu step lies inside the 0.1 pu band from zero onward, so neither a rise time nor a
  // settling time can be measured.
  EXPECT_TRUE(tiny.disturbances[0].reactiveStepWithinBand);
  EXPECT_EQ(tiny.disturbances[0].reactiveRiseTime, kNotSeen);
  EXPECT_EQ(tiny.disturbances[0].reactiveSettlingTime, kNotSeen);
  const auto results = EvaluateCriteria(scenario, tiny);
  for (const char *name : {"reactive current rise time", "reactive current settling"}) {
    const CriterionResult *result = Find(results, name);
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->assessable);
    EXPECT_FALSE(result->passed);
    // The detail must say the step was within the settling band, and neither criterion may pass.
    EXPECT_NE(result->detail.find("within the settling band"), std::string::npos) << result->detail;
  }
}

TEST(CheckCriteria, ActivePowerImportedInAndAfterAnEventFails) {
  // A 1.2 pu swell from 1.0 to 1.2 s; the limit is 0.05 pu of rated power.
  struct Case {
    const char *name;
    double from, to;  // s, when the converter imports
    double power;     // kW meanwhile
    bool tripAt11;    // protection trips at 1.1 s
    bool passes;
  };
  // With 1 pu = 1725 kW, -3450 kW is a 2 pu import and -51.75 kW is 0.03 pu, under the 0.05 limit.
  // An import 0.3 s after the swell ends at 1.2 s fails, but one 0.6 s after passes, so the window
  // after the event ends in between. An import that starts only after the trip at 1.1 s passes.
  const Case cases[] = {
      {"exports throughout", 0.0, 0.0, 0.0, false, true},
      {"imports 2 pu through the swell", 1.05, 1.15, -3450.0, false, false},
      {"imports 0.03 pu, inside the limit", 1.05, 1.15, -51.75, false, true},
      {"imports 1 pu 0.3 s after the end", 1.5, 1.52, -1725.0, false, false},
      {"imports 1 pu 0.6 s after the end", 1.8, 1.82, -1725.0, false, true},
      {"imports only once the protection tripped", 1.12, 1.15, -3450.0, true, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    // A swell to 1.2 pu lasting 0.2 s from 1.0 s, in a 4 s run.
    Scenario scenario = Made({Event(GridEventKind::VOLTAGE, 1.0, 0.2, 1.2)}, 4.0);
    scenario.check.activePowerImportLimit = 0.05;
    const SummaryCollector c = MakeRun(4.0, [&](Sample *x) {
      if (x->time >= 1.0 && x->time < 1.2) x->voltagePu = x->voltagePosPu = 1.2;
      if (x->time >= k.from && x->time < k.to) x->activePower = k.power;
      // From 1.1 s the protection reports a fault with word 1, before any import in the last case
      // begins.
      if (k.tripAt11 && x->time >= 1.1) {
        x->fault = true;
        x->faultWord = 1;
      }
    });
    const auto results = EvaluateCriteria(scenario, Summarise(c, scenario));
    const CriterionResult *import = Find(results, "active power import in and after swell");
    ASSERT_NE(import, nullptr);
    // The result is given in pu with the limit copied from the scenario.
    EXPECT_EQ(import->passed, k.passes) << import->detail;
    EXPECT_EQ(import->unit, "pu");
    EXPECT_DOUBLE_EQ(import->limit, 0.05);
    if (!k.passes) {
      // A failing result reports the import as a positive pu value. For example, -3450 kW gives
      // 3450 / 1725 = 2.0 pu.
      EXPECT_NEAR(import->value, -k.power / 1725.0, 1e-9);
    }
  }
}

TEST(CheckCriteria, BehaviourNoEventExplainsFailsUnlessPlanned) {
  // A 0.5 pu sag from 2.0 to 2.2 s in a 6 s run, ride-through in it.
  struct Case {
    const char *name;
    std::function<void(Sample *)> shape;
    const char *criterion;
    bool passes;
  };
  // Each case adds ride-through, a trip, blocking or an oscillation on top of the same sag, and
  // names the one criterion it is judged by.
  const Case cases[] = {
      {"ride-through only in the event", [](Sample *) {}, "no ride-through outside", true},
      {"ride-through entered 0.3 s after the event",
       [](Sample *x) { x->rideThrough = x->rideThrough || (x->time >= 2.5 && x->time < 2.6); },
       "no ride-through outside", true},
      {"ride-through entered before the event and carried into it",
       [](Sample *x) { x->rideThrough = x->rideThrough || (x->time >= 1.5 && x->time < 2.0); },
       "no ride-through outside", false},
      {"ride-through entered twice with no event",
       [](Sample *x) {
         // Ride-through is entered twice, for 0.1 s at 1.0 s and again at 4.0 s, both well away
         // from the sag at 2.0 s.
         x->rideThrough = x->rideThrough || (x->time >= 1.0 && x->time < 1.1) ||
                          (x->time >= 4.0 && x->time < 4.1);
       },
       "no ride-through outside", false},
      {"a trip with no event",
       [](Sample *x) {
         // A trip at 4.0 s with word 16 and the bridge blocked, long after the sag ended at 2.2 s.
         if (x->time >= 4.0) {
           x->fault = true;
           x->faultWord = 16;
           x->blocked = true;
         }
       },
       "no trip outside", false},
      {"a trip in the event", [](Sample *x) { x->fault = x->time >= 2.1; }, "no trip outside",
       true},
      {"the bridge blocked while connected, no event",
       [](Sample *x) { x->blocked = x->time >= 3.5; }, "no trip outside", false},
      {"voltage oscillating at 8 Hz, 0.03 pu, sustained",
       [](Sample *x) { x->voltagePosPu += 0.03f * std::sin(2.0 * 3.14159265 * 8.0 * x->time); },
       "no sustained oscillation", false},
      {"power oscillating at 8 Hz from 0.2 pu, damping ratio 0.1",
       [](Sample *x) {
         // The oscillation starts at 3.6 s, with 345 kW being 0.2 pu of the 1725 kW rating.
         if (x->time < 3.6) return;
         const double t = x->time - 3.6, w = 2.0 * 3.14159265 * 8.0;
         // The exponent is -ζ/√(1-ζ²)·ω·t with ζ = 0.1, where 1 - 0.01 is 1 - ζ². Each 125 ms
         // cycle the amplitude shrinks by exp(-0.6315), about 0.53, and this case must pass.
         x->activePower += 345.0 * std::exp(-0.1 / std::sqrt(1.0 - 0.01) * w * t) * std::sin(w * t);
       },
       "no sustained oscillation", true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    // A 0.5 pu sag from 2.0 s for 0.2 s in a 6 s run.
    Scenario scenario = Made({Event(GridEventKind::VOLTAGE, 2.0, 0.2, 0.5)}, 6.0);
    const SummaryCollector c = MakeRun(6.0, [&](Sample *x) {
      // Ride-through is set inside the sag in every case, and `shape` can only add to it
      // afterwards.
      if (x->time >= 2.0 && x->time < 2.2) {
        x->voltagePu = x->voltagePosPu = 0.5;
        x->rideThrough = true;
      }
      k.shape(x);
    });
    const RunSummary r = Summarise(c, scenario);
    const auto results = EvaluateCriteria(scenario, r);
    const CriterionResult *result = Find(results, k.criterion);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->assessable) << result->detail;
    EXPECT_EQ(result->passed, k.passes) << result->detail;
    // Only the failing cases go on to be judged a second time with a planned reason.
    if (k.passes) continue;
    // Planned by the scenario, with its reason: a pass that says so.
    scenario.check.plannedRideThrough = "a weak grid: ride-through entered by design";
    scenario.check.plannedTrip = "trips by design";
    scenario.check.plannedOscillation = "an oscillation under study";
    const auto plannedResults = EvaluateCriteria(scenario, r);
    const CriterionResult *planned = Find(plannedResults, k.criterion);
    ASSERT_NE(planned, nullptr);
    EXPECT_TRUE(planned->passed);
    EXPECT_NE(planned->detail.find("planned by the scenario"), std::string::npos);
  }
}

TEST(CheckCriteria, RideThroughIsReportedForTheTimeItWasActive) {
  // Ride-through from 1.5 s to the sag's start at 2.0 s, and not in the sag.
  const Scenario scenario = Made({Event(GridEventKind::VOLTAGE, 2.0, 0.3, 0.45)}, 4.0);
  const SummaryCollector c = MakeRun(4.0, [](Sample *x) {
    if (x->time >= 2.0 && x->time < 2.3) x->voltagePu = x->voltagePosPu = 0.55;
    x->rideThrough = x->time >= 1.5 && x->time < 2.0001;  // off from the third step of the sag
  });
  const RunSummary r = Summarise(c, scenario);
  const DisturbanceFigures &d = r.disturbances[0];
  // Ride-through is off for most of the sag, so it is not counted as seen in the event. Its one
  // span, starting before the event, is still recorded.
  EXPECT_FALSE(d.rideThroughSeen);
  ASSERT_EQ(d.rideThroughSpans.size(), 1u);
  // The span ends at 2.0001 s, the limit that the samples compare against.
  EXPECT_NEAR(d.rideThroughSpans[0].to, 2.0001, 1e-9);
  const std::string text = FormatSummary(r);
  EXPECT_NE(text.find("ride-through active 1.5000 to 2.0001 s (entered before the event)"),
            std::string::npos)
      << text;
  // The summary must not print the bare line that would claim ride-through was active in the event
  // itself.
  EXPECT_EQ(text.find("  ride-through active\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ride-through entered                       1.5000 s"), std::string::npos)
      << text;
}

TEST(CheckCriteria, ATripInsideAFrequencyEventIsReportedApartFromTheEvent) {
  // Over-frequency trip at 1.3 s: the blocked bridge, not the frequency,
  // lets the voltage swing afterwards.
  GridEvent ramp = Event(GridEventKind::FREQUENCY_RAMP, 1.0, 0.6, 0.0);
  ramp.from = 50.0;
  ramp.to = 51.5;
  Scenario scenario = Made({ramp}, 2.0);
  const SummaryCollector c = MakeRun(2.0, [](Sample *x) {
    // The measured frequency rises at 2.5 Hz/s and holds at 51.5 Hz from 1.6 s.
    if (x->time >= 1.0) x->frequency = 50.0 + 2.5 * std::min(x->time - 1.0, 0.6);
    // After the trip at 1.3 s the bridge is blocked, and the voltage drops to 0.6 pu until 1.35 s
    // and then sits at 1.02 pu.
    if (x->time >= 1.3) {
      x->fault = true;
      x->faultWord = 32;
      x->blocked = true;
      x->voltagePu = x->time < 1.35 ? 0.6 : 1.02;
    }
  });
  const RunSummary r = Summarise(c, scenario);
  const DisturbanceFigures &d = r.disturbances[0];
  EXPECT_NEAR(d.tripTime, 1.3, 1e-9);
  // The dip comes after the trip, so the event's minimum stays at 1.0 and the dip is reported
  // among the after-trip figures.
  EXPECT_DOUBLE_EQ(d.minVoltagePu, 1.0);  // before the trip
  EXPECT_DOUBLE_EQ(d.afterTripMinVoltagePu, 0.6);
  EXPECT_DOUBLE_EQ(d.afterTripMaxVoltagePu, 1.02);
  // 50 + 2.5 × 0.3 = 50.75 Hz is the frequency at the trip; the ramp's later values are not
  // counted in the event's maximum.
  EXPECT_NEAR(d.maxFrequency, 50.75, 1e-3);
  const std::string text = FormatSummary(r);
  EXPECT_NE(text.find("after the protection trip at 1.300 s"), std::string::npos) << text;
  // Word 32 is printed with its name, the same one FaultWordNames gives below.
  EXPECT_NE(text.find("fault word 32 (OVER_FREQUENCY_FAULT)"), std::string::npos) << text;
}

TEST(CheckCriteria, PoleSlipExpectedTripEnvelopeAndPeakCurrent) {
  struct Case {
    const char *name;
    std::function<void(Sample *)> shape;
    std::function<void(Scenario *)> check;
    const char *criterion;
    bool passes;
  };
  // Each case changes the samples, may set [check] keys on the scenario, and names the one
  // criterion to judge.
  const Case cases[] = {
      {"frame 60 degrees off and back",
       [](Sample *x) {
         // An offset of 2.05 against the 1.0 baseline is 1.05 rad, about 60°, and it returns to
         // 1.0 by 1.1 s.
         if (x->time > 1.0 && x->time < 1.1) x->frameOffset = 2.05;
       },
       nullptr, "no pole slip", true},
      {"frame a whole turn on",
       [](Sample *x) {
         // The frame advances by 6.3 rad over one second, a little more than 2π, so it completes a
         // full turn.
         if (x->time > 1.0) x->frameOffset = 1.0 + 6.3 * std::min(1.0, x->time - 1.0);
       },
       nullptr, "no pole slip", false},
      {"trip as expected",
       [](Sample *x) {
         if (x->time >= 1.5) {
           x->fault = true;
           x->faultWord = 16;
         }
       },
       [](Scenario *s) {
         // A trip with word 16 is expected between 1.49 s and 1.51 s, and the samples trip at 1.5
         // s.
         s->check.tripFaultWord = 16;
         s->check.tripAfter = 1.49;
         s->check.tripBefore = 1.51;
       },
       "expected protection trip", true},
      {"trip with another word",
       [](Sample *x) {
         if (x->time >= 1.5) {
           x->fault = true;
           // The trip comes at the expected time but with word 8, so it must not count as the
           // expected trip.
           x->faultWord = 8;
         }
       },
       [](Scenario *s) {
         s->check.tripFaultWord = 16;
         s->check.tripAfter = 1.49;
         s->check.tripBefore = 1.51;
       },
       "expected protection trip", false},
      {"no trip though one is expected", [](Sample *) {},
       [](Scenario *s) {
         s->check.tripFaultWord = 16;
         s->check.tripAfter = 1.49;
         s->check.tripBefore = 1.51;
       },
       "expected protection trip", false},
      {"blocked inside the envelope's time",
       [](Sample *x) {
         // The bridge is blocked from 1.3 s on, which fails a 0.5 s stay-connected requirement,
         // while a trip from 1.6 s in the next case passes it.
         if (x->time >= 1.3) x->blocked = true;
       },
       [](Scenario *s) { s->check.stayConnectedFor = 0.5; }, "connected through the envelope",
       false},
      {"trip after the envelope's time",
       [](Sample *x) {
         if (x->time >= 1.6) {
           x->fault = true;
           x->faultWord = 16;
         }
       },
       [](Scenario *s) { s->check.stayConnectedFor = 0.5; }, "connected through the envelope",
       true},
      {"peak current above the limit",
       [](Sample *x) { x->peakConverterCurrent = x->time == 1.25 ? 6000.0 : 2000.0; }, nullptr,
       "peak converter current", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A frequency step to 50.2 Hz from 1.0 s lasting 0.1 s, in a 2 s run.
    Scenario scenario = Made({Event(GridEventKind::FREQUENCY_STEP, 1.0, 0.1, 0.0)}, 2.0);
    scenario.events[0].to = 50.2;
    // The check keys are applied before Summarise, because both the summary and the criteria take
    // the scenario.
    if (c.check) c.check(&scenario);
    const RunSummary r = Summarise(MakeRun(2.0, c.shape), scenario);
    const std::vector<CriterionResult> results = EvaluateCriteria(scenario, r);
    const CriterionResult *result = Find(results, c.criterion);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->passed, c.passes) << result->detail;
  }
}

TEST(CheckCriteria, FaultWordsAreNamedBitByBit) {
  // Zero prints as "none", set bits are joined with '|', and bits without a name print as "bit"
  // followed by their value.
  EXPECT_EQ(FaultWordNames(0), "none");
  EXPECT_EQ(FaultWordNames(16), "UNDER_VOLTAGE_FAULT");
  EXPECT_EQ(FaultWordNames(16 | 32), "UNDER_VOLTAGE_FAULT|OVER_FREQUENCY_FAULT");
  EXPECT_EQ(FaultWordNames(64 | 1024), "UNDER_FREQUENCY_FAULT|bit 1024");
  // -2147483647 - 1 is the lowest 32-bit int, which cannot be written as a single literal. Only
  // bit 31 is set, and it prints as the unsigned value 2147483648.
  EXPECT_EQ(FaultWordNames(-2147483647 - 1), "bit 2147483648");
}

TEST(CheckCriteria, CheckKeysAreReadWithUnitsAndTheirMistakesNamed) {
  // Values with units are converted as they are read: "30 ms" becomes 0.03, "5 %" becomes 0.05 and
  // "4.082 kA" becomes 4082.
  const char *good =
      "duration = \"5 s\"\n[[command]]\ntime = 0\nrun = 1\n[check]\nreactive_current_band = "
      "0.1\nreactive_current_rise_time = \"30 ms\"\n"
      "reactive_current_settling_time = \"60 ms\"\nreactive_current_settling_band = \"5 %\"\n"
      "active_power_recovery_90 = \"0.5 s\"\npeak_current_limit = \"4.082 kA\"\nno_pole_slip = "
      "false\n"
      "trip_fault_word = 16\ntrip_after = \"3 s\"\ntrip_before = \"3.1 s\"\nstay_connected_for = "
      "\"2.9 s\"\n"
      "active_power_import_limit = \"5 %\"\nplanned_ride_through = \"weak grid\"\n"
      "planned_oscillation = \"under study\"\noscillation_damping_ratio = 0.1\n";
  Scenario s;
  std::string error;
  ASSERT_TRUE(ReadScenario(good, "ok.toml", &s, &error)) << error;
  EXPECT_DOUBLE_EQ(s.check.reactiveCurrentBand, 0.1);
  EXPECT_DOUBLE_EQ(s.check.reactiveCurrentRiseTime, 0.03);
  EXPECT_DOUBLE_EQ(s.check.reactiveCurrentSettlingBand, 0.05);
  EXPECT_DOUBLE_EQ(s.check.peakCurrentLimit, 4082.0);
  EXPECT_FALSE(s.check.noPoleSlip);
  EXPECT_EQ(s.check.tripFaultWord, 16);
  EXPECT_DOUBLE_EQ(s.check.tripBefore, 3.1);
  EXPECT_DOUBLE_EQ(s.check.stayConnectedFor, 2.9);
  EXPECT_DOUBLE_EQ(s.check.activePowerImportLimit, 0.05);
  EXPECT_EQ(s.check.plannedRideThrough, "weak grid");
  EXPECT_EQ(s.check.plannedOscillation, "under study");
  // planned_trip does not appear in the text, so it stays empty.
  EXPECT_TRUE(s.check.plannedTrip.empty());
  EXPECT_DOUBLE_EQ(s.check.oscillationDampingRatio, 0.1);

  struct Case {
    const char *text;
    const char *message;
  };
  // Each faulty text is paired with a fragment of the error it must produce. These cover trip keys
  // given without their partners, a trip_before that is not later than trip_after, a non-integer
  // word, wrong units, values out of range, and a planned_trip that is not a string.
  const Case bad[] = {
      {"duration = \"5 s\"\n[check]\ntrip_fault_word = 16\n", "needs trip_after and trip_before"},
      {"duration = \"5 s\"\n[check]\ntrip_fault_word = 1.5\ntrip_after = \"1 s\"\ntrip_before = "
       "\"2 s\"\n",
       "whole number"},
      {"duration = \"5 s\"\n[check]\ntrip_fault_word = 16\ntrip_after = \"2 s\"\ntrip_before = \"1 "
       "s\"\n",
       "later than trip_after"},
      {"duration = \"5 s\"\n[check]\ntrip_after = \"2 s\"\n", "go with trip_fault_word"},
      {"duration = \"5 s\"\n[check]\npeak_current_limit = \"4 kV\"\n", "wrong unit"},
      {"duration = \"5 s\"\n[check]\nreactive_current_rise_time = \"-1 s\"\n", "must be positive"},
      {"duration = \"5 s\"\n[check]\nactive_power_import_limit = -0.1\n", "must not be negative"},
      {"duration = \"5 s\"\n[check]\nactive_power_import_limit = \"100 kW\"\n", "wrong unit"},
      {"duration = \"5 s\"\n[check]\nplanned_trip = true\n", "planned_trip"},
  };
  // A fresh scenario is used per case, and the error string must contain the case's fragment.
  for (const Case &c : bad) {
    Scenario scenario;
    EXPECT_FALSE(ReadScenario(c.text, "bad.toml", &scenario, &error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << "\n -> " << error;
  }
}

}  // namespace
}  // namespace tarvelo::sim

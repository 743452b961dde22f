// The bar, closed loop with the real controller library loaded as a host
// loads it: from standstill the default scenario reaches state 8, delivers
// 1 pu within 0.1 %, holds the reactive current at the law through the
// 0.5 pu sag with the reactive power it implies, stays connected and is
// back within 5 % of its active power within 50 ms of the sag's end.
// CTest runs each test in a process of its own, so the library's
// process-wide variables start at their load values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "run/check_criteria.h"
#include "run/console_capture.h"
#include "run/scenario_session.h"
#include "scenario/builtin_scenarios.h"
#include "tarvelo_loader.h"

namespace tarvelo::sim {
namespace {

class WithController : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(LoadControllerLibrary(TARVELO_DLL_PATH, &library, &error)) << error;
    controller = {library.init, library.step, library.terminate};
    // The library writes its trace files into the working directory.
    folder =
        std::filesystem::temp_directory_path() / ("tarvelo_sim_bar_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_EQ(chdir(folder.c_str()), 0);
  }
  void TearDown() override {
    UnloadControllerLibrary(&library);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  RunSummary Run(const std::string &name, const std::function<void(Scenario *)> &change = nullptr) {
    Scenario scenario;
    std::string error;
    EXPECT_TRUE(LoadBuiltinScenario(name, &scenario, &error)) << error;
    if (change) change(&scenario);
    SessionOptions options;
    options.folder = folder.string();
    options.csv = false;
    SessionResult result;
    ConsoleCapture capture;
    EXPECT_TRUE(StartConsoleCapture(&capture, (folder / "console.txt").string(), &error));
    EXPECT_TRUE(RunScenarioSession(scenario, controller, options, &result, &error)) << error;
    StopConsoleCapture(&capture);
    lastScenario = scenario;
    return result.summary;
  }

  ControllerLibrary library;
  ControllerEntryPoints controller;
  std::filesystem::path folder;
  Scenario lastScenario;
};

TEST_F(WithController, DefaultScenarioMeetsTheBar) {
  const RunSummary r = Run("default");
  EXPECT_NE(r.runningTime, kNotSeen);
  EXPECT_LT(r.runningTime, 5.0);
  EXPECT_FALSE(r.oscillatingAtConnection);
  ASSERT_TRUE(r.steadyWindowValid);
  EXPECT_LE(r.activePowerError, 0.001) << r.activePower << " kW";
  ASSERT_EQ(r.disturbances.size(), 1u);
  const DisturbanceFigures &sag = r.disturbances[0];
  EXPECT_TRUE(sag.rideThroughSeen);
  EXPECT_GE(sag.rideThroughShare, 0.99);
  EXPECT_LE(sag.reactiveRefError, 0.05) << sag.reactiveRef << " A for " << sag.reactiveLaw;
  EXPECT_LT(sag.reactiveRef, -1000.0);  // delivering, in the sag
  EXPECT_LE(sag.reactivePowerError, 0.05)
      << sag.reactivePower << " kvar for " << sag.reactivePowerImplied;
  EXPECT_GT(sag.reactivePower, 0.0);
  EXPECT_NE(sag.recoveryTime, kNotSeen);
  EXPECT_LE(sag.recoveryTime, 0.05);
  EXPECT_EQ(r.firstFaultTime, kNotSeen);
  EXPECT_EQ(r.blockedWhileConnected, 0.0);
  EXPECT_EQ(r.finalState, 8);
  EXPECT_TRUE(r.finalBreakerClosed);
  EXPECT_EQ(Outcome(lastScenario, EvaluateCriteria(lastScenario, r)), CheckOutcome::PASS);
}

TEST_F(WithController, PowerCommandsAreTrackedWithTheirSigns) {
  // Delivered reactive power measured with the wrong sign runs away from the
  // command; exported power with the wrong sign misses it.
  const RunSummary r = Run("power_commands");
  ASSERT_TRUE(r.steadyWindowValid);
  EXPECT_LE(r.activePowerError, 0.001) << r.activePower << " kW";
  EXPECT_NEAR(r.reactivePower, 517.5, 0.001 * 1725.0);
  EXPECT_EQ(Outcome(lastScenario, EvaluateCriteria(lastScenario, r)), CheckOutcome::PASS);
}

TEST_F(WithController, WeakGridAtFullPowerTripsOnUnderVoltage) {
  // The expected failure the check table reports: it must keep failing for
  // the reason given.
  const RunSummary r = Run("weak_grid_scr2");
  ASSERT_NE(r.firstFaultTime, kNotSeen);
  EXPECT_EQ(r.faultWord, 16);  // UNDER_VOLTAGE_FAULT
  EXPECT_GT(r.voltagePuAtFault, 0.85);
  EXPECT_LT(r.voltagePuAtFault, 0.9);
  EXPECT_EQ(Outcome(lastScenario, EvaluateCriteria(lastScenario, r)),
            CheckOutcome::EXPECTED_FAILURE);
}

const CriterionResult *Find(const std::vector<CriterionResult> &results,
                            const std::string &prefix) {
  const auto found = std::find_if(results.begin(), results.end(), [&](const CriterionResult &r) {
    return r.name.rfind(prefix, 0) == 0;
  });
  return found == results.end() ? nullptr : &*found;
}

TEST_F(WithController, CheckFailsWhenTheRealReactiveCurrentIsWrongThoughTheReferenceIsRight) {
  // The converter's current transducers read 1.6 times what flows: the
  // controller's reference follows the law at its (correct) voltage and its
  // own feedback follows the reference, but only 1/1.6 of that current flows
  // at the connection. At half power the power loop, which reads the plant's
  // own power meter, still reaches its command before the sag.
  auto degrade = [](double gain) {
    return [gain](Scenario *s) {
      s->plant.currentSensorGain = gain;
      for (auto &point : s->commands) {
        if (point.activePower) point.activePower = 0.5;
      }
    };
  };
  for (double gain : {1.0, 1.6}) {
    SCOPED_TRACE(gain);
    const RunSummary r = Run("default", degrade(gain));
    const auto results = EvaluateCriteria(lastScenario, r);
    const CriterionResult *reference =
        Find(results, "controller's reactive current reference in sag");
    const CriterionResult *measured = Find(results, "reactive current at the connection in sag");
    ASSERT_NE(reference, nullptr);
    ASSERT_NE(measured, nullptr);
    EXPECT_TRUE(reference->passed)
        << reference->detail;  // the controller's own view is right either way
    ASSERT_EQ(r.disturbances.size(), 1u);
    const DisturbanceFigures &sag = r.disturbances[0];
    if (gain == 1.0) {
      EXPECT_TRUE(measured->passed) << measured->detail;
      EXPECT_EQ(Outcome(lastScenario, results), CheckOutcome::PASS);
    } else {
      EXPECT_FALSE(measured->passed) << measured->detail;
      EXPECT_NEAR(sag.reactiveStepPu, sag.reactiveLawStepPu / 1.6, 0.06) << measured->detail;
      EXPECT_EQ(Outcome(lastScenario, results), CheckOutcome::FAIL);
    }
  }
}

TEST_F(WithController, UnderVoltageStageOneTripsWhereAndHowTheScenarioExpects) {
  const RunSummary r = Run("undervoltage_trip_085");
  EXPECT_EQ(r.faultWord, 16);
  EXPECT_NEAR(r.firstFaultTime, 9.5, 0.01);
  const auto results = EvaluateCriteria(lastScenario, r);
  EXPECT_EQ(Outcome(lastScenario, results), CheckOutcome::PASS);
  // The same run judged as if the trip had to come a second earlier fails.
  Scenario early = lastScenario;
  early.check.tripAfter -= 1.0;
  early.check.tripBefore -= 1.0;
  EXPECT_EQ(Outcome(early, EvaluateCriteria(early, r)), CheckOutcome::FAIL);
}

// With ride-through off the controller masks its fault word; a trip then
// shows only as the bridge blocked while connected. Neither the state at the
// end nor the summary may call that a healthy run.
TEST_F(WithController, TripWithTheFaultWordMaskedIsNotReportedHealthy) {
  const RunSummary r = Run("undervoltage_trip_085", [](Scenario *s) { s->commands[0].mode = 0.0; });
  EXPECT_GT(r.blockedWhileConnected, 0.0);
  EXPECT_EQ(r.finalState, 9);
  const std::string text = FormatSummary(r);
  EXPECT_NE(text.find("bridge blocked while connected from"), std::string::npos) << text;
  EXPECT_EQ(text.find("protection trips                           none"), std::string::npos)
      << text;
}

// The grid-code dips are stated at the connection: under load, with the
// converter feeding its reactive current into the dip, the connection stays
// within 0.07 pu above the no-load target (a dip made at the source rose
// from 0.30 to 0.468 pu, out of category II's 0.30 to 0.45 pu band).
TEST_F(WithController, GridCodeDipsHoldTheirVoltageAtTheConnectionUnderLoad) {
  struct Case {
    const char *scenario;
    double target;  // pu, of the first event
  };
  for (const Case &c : {Case{"ieee1547_cat2_lv_030", 0.30}, Case{"nerc_prc024_low", 0.46},
                        Case{"dip_005_recovery_085", 0.05}}) {
    SCOPED_TRACE(c.scenario);
    const RunSummary r = Run(c.scenario);
    ASSERT_FALSE(r.disturbances.empty());
    const DisturbanceFigures &d = r.disturbances.front();
    EXPECT_TRUE(d.targetAtConnection);
    EXPECT_DOUBLE_EQ(d.targetPu, c.target);
    ASSERT_TRUE(d.noLoadKnown);
    EXPECT_NEAR(d.noLoadPu, c.target, 1e-4);
    EXPECT_GT(d.minVoltagePosPu, c.target - 0.01);
    EXPECT_LT(d.minVoltagePosPu, c.target + 0.07);
  }
}

TEST_F(WithController, BoltedFaultClearingTransientIsFlaggedByThePeakCurrent) {
  const RunSummary r = Run("bolted_fault_poc");
  const auto results = EvaluateCriteria(lastScenario, r);
  const CriterionResult *peak = Find(results, "peak converter current");
  ASSERT_NE(peak, nullptr);
  EXPECT_FALSE(peak->passed) << peak->detail;
  EXPECT_GT(r.peakConverterCurrent, 2.5 * r.ratedCurrentPeak);
  EXPECT_EQ(Outcome(lastScenario, results), CheckOutcome::EXPECTED_FAILURE);
  // No pole slip: the loop drifts in the fault but comes back.
  const CriterionResult *slip = Find(results, "no pole slip");
  ASSERT_NE(slip, nullptr);
  EXPECT_TRUE(slip->passed) << slip->detail;
  // About 0.02 pu is left at the connection: no angle to judge the reactive
  // current on, so not assessable (its magnitude, mostly active current
  // before the fault, once read as a 0.9 ms rise to the law's 1.15 pu).
  ASSERT_EQ(r.disturbances.size(), 1u);
  const DisturbanceFigures &fault = r.disturbances[0];
  EXPECT_LT(fault.reactiveWindowMinVoltagePu, kAngleVoltagePu);
  EXPECT_EQ(fault.reactiveRiseTime, kNotSeen);
  for (const char *name : {"reactive current at the connection", "reactive current rise time",
                           "reactive current settling"}) {
    const CriterionResult *result = Find(results, name);
    ASSERT_NE(result, nullptr) << name;
    EXPECT_FALSE(result->assessable) << result->detail;
    EXPECT_FALSE(result->passed) << result->detail;
  }
  // After clearing, while the loop re-locks, the converter imports.
  const CriterionResult *import = Find(results, "active power import in and after");
  ASSERT_NE(import, nullptr);
  EXPECT_FALSE(import->passed) << import->detail;
  EXPECT_GT(import->value, 1.0);
  EXPECT_GT(fault.minActivePowerTime, fault.end);
}

// What no event explains is flagged: on a grid of short-circuit ratio 1 the
// controller enters ride-through again and again and the voltage at the
// connection oscillates; at X/R 1 it sits in ride-through before the sag
// (entered on over-voltage) and not in it.
TEST_F(WithController, UnplannedRideThroughAndOscillationAreFlagged) {
  {
    const RunSummary r = Run("default", [](Scenario *s) { s->plant.shortCircuitRatio = 1.0; });
    const auto results = EvaluateCriteria(lastScenario, r);
    EXPECT_GE(r.unplannedRideThrough.size(), 3u);
    const CriterionResult *rideThrough = Find(results, "no ride-through outside the events");
    ASSERT_NE(rideThrough, nullptr);
    EXPECT_FALSE(rideThrough->passed) << rideThrough->detail;
    const CriterionResult *oscillation = Find(results, "no sustained oscillation");
    ASSERT_NE(oscillation, nullptr);
    EXPECT_FALSE(oscillation->passed) << oscillation->detail;
    EXPECT_LT(oscillation->value, 0.05);
    EXPECT_EQ(Outcome(lastScenario, results), CheckOutcome::FAIL);
    const std::string text = FormatSummary(r);
    EXPECT_NE(text.find("ride-through entered                       4.9"), std::string::npos)
        << text;
  }
  {
    const RunSummary r = Run("ieee1547_cat2_lv_045", [](Scenario *s) { s->plant.xOverR = 1.0; });
    const auto results = EvaluateCriteria(lastScenario, r);
    ASSERT_EQ(r.disturbances.size(), 1u);
    const DisturbanceFigures &sag = r.disturbances[0];
    EXPECT_FALSE(sag.rideThroughSeen);
    ASSERT_FALSE(sag.rideThroughSpans.empty());
    EXPECT_LT(sag.rideThroughSpans[0].from, sag.start - 0.5);
    EXPECT_LE(sag.rideThroughSpans[0].to, sag.start + 0.001);
    const CriterionResult *rideThrough = Find(results, "no ride-through outside the events");
    ASSERT_NE(rideThrough, nullptr);
    EXPECT_FALSE(rideThrough->passed) << rideThrough->detail;
    const std::string text = FormatSummary(r);
    EXPECT_NE(text.find("(entered before the event)"), std::string::npos) << text;
    EXPECT_EQ(Outcome(lastScenario, results), CheckOutcome::FAIL);
  }
}

}  // namespace
}  // namespace tarvelo::sim

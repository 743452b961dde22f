// The bar, closed loop with the real controller library loaded as a host
// loads it: from standstill the default scenario reaches state 8, delivers
// 1 pu within 0.1 %, holds the reactive current at the law through the
// 0.5 pu sag with the reactive power it implies, stays connected and is
// back within 5 % of its active power within 50 ms of the sag's end.
// CTest runs each test in a process of its own, so the library's
// process-wide variables start at their load values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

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
    ASSERT_TRUE(LoadControllerLibrary(TARVELO_DLL_PATH, &library_, &error)) << error;
    controller_ = {library_.init, library_.step, library_.terminate};
    // The library writes its trace files into the working directory.
    folder_ = std::filesystem::temp_directory_path() / ("tarvelo_sim_bar_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    ASSERT_EQ(chdir(folder_.c_str()), 0);
  }
  void TearDown() override {
    UnloadControllerLibrary(&library_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  RunSummary Run(const std::string &name) {
    Scenario scenario;
    std::string error;
    EXPECT_TRUE(LoadBuiltinScenario(name, &scenario, &error)) << error;
    SessionOptions options;
    options.folder = folder_.string();
    options.csv = false;
    SessionResult result;
    ConsoleCapture capture;
    EXPECT_TRUE(StartConsoleCapture(&capture, (folder_ / "console.txt").string(), &error));
    EXPECT_TRUE(RunScenarioSession(scenario, controller_, options, &result, &error)) << error;
    StopConsoleCapture(&capture);
    scenario_ = scenario;
    return result.summary;
  }

  ControllerLibrary library_;
  ControllerEntryPoints controller_;
  std::filesystem::path folder_;
  Scenario scenario_;
};

TEST_F(WithController, DefaultScenarioMeetsTheBar) {
  const RunSummary r = Run("default");
  EXPECT_NE(r.running_time, kNotSeen);
  EXPECT_LT(r.running_time, 5.0);
  EXPECT_FALSE(r.oscillating_at_connection);
  ASSERT_TRUE(r.steady_window_valid);
  EXPECT_LE(r.active_power_error, 0.001) << r.active_power << " kW";
  ASSERT_EQ(r.disturbances.size(), 1u);
  const DisturbanceFigures &sag = r.disturbances[0];
  EXPECT_TRUE(sag.ride_through_seen);
  EXPECT_GE(sag.ride_through_share, 0.99);
  EXPECT_LE(sag.reactive_ref_error, 0.05) << sag.reactive_ref << " A for " << sag.reactive_law;
  EXPECT_LT(sag.reactive_ref, -1000.0);  // delivering, in the sag
  EXPECT_LE(sag.reactive_power_error, 0.05) << sag.reactive_power << " kvar for " << sag.reactive_power_implied;
  EXPECT_GT(sag.reactive_power, 0.0);
  EXPECT_NE(sag.recovery_time, kNotSeen);
  EXPECT_LE(sag.recovery_time, 0.05);
  EXPECT_EQ(r.first_fault_time, kNotSeen);
  EXPECT_EQ(r.blocked_while_connected, 0.0);
  EXPECT_EQ(r.final_state, 8);
  EXPECT_TRUE(r.final_breaker_closed);
  EXPECT_EQ(Outcome(scenario_, EvaluateCriteria(scenario_, r)), CheckOutcome::kPass);
}

TEST_F(WithController, PowerCommandsAreTrackedWithTheirSigns) {
  // Delivered reactive power measured with the wrong sign runs away from the
  // command; exported power with the wrong sign misses it.
  const RunSummary r = Run("power_commands");
  ASSERT_TRUE(r.steady_window_valid);
  EXPECT_LE(r.active_power_error, 0.001) << r.active_power << " kW";
  EXPECT_NEAR(r.reactive_power, 517.5, 0.001 * 1725.0);
  EXPECT_EQ(Outcome(scenario_, EvaluateCriteria(scenario_, r)), CheckOutcome::kPass);
}

TEST_F(WithController, WeakGridAtFullPowerTripsOnUnderVoltage) {
  // The expected failure the check table reports: it must keep failing for
  // the reason given.
  const RunSummary r = Run("weak_grid_scr2");
  ASSERT_NE(r.first_fault_time, kNotSeen);
  EXPECT_EQ(r.fault_word, 16);  // UNDER_VOLTAGE_FAULT
  EXPECT_GT(r.voltage_pu_at_fault, 0.85);
  EXPECT_LT(r.voltage_pu_at_fault, 0.9);
  EXPECT_EQ(Outcome(scenario_, EvaluateCriteria(scenario_, r)), CheckOutcome::kExpectedFailure);
}

}  // namespace
}  // namespace tarvelo::sim

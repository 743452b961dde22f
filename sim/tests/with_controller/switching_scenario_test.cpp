// The default scenario with the switching bridge, closed loop with the
// controller library: from standstill it connects, delivers the 1 pu
// command, rides through the 0.5 pu sag with the law's reactive current
// and stays connected. The whole 14 s run takes about 0.3 s.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "run/console_capture.h"
#include "run/scenario_session.h"
#include "scenario/builtin_scenarios.h"
#include "tarvelo_loader.h"

namespace tarvelo::sim {
namespace {

RunSummary RunDefaultSwitching(const std::filesystem::path &folder, const ControllerEntryPoints &controller,
                               const std::function<void(Scenario *)> &change) {
  Scenario scenario;
  std::string error;
  EXPECT_TRUE(LoadBuiltinScenario("default", &scenario, &error)) << error;
  scenario.plant.bridge = BridgeModel::kSwitching;
  change(&scenario);
  SessionOptions options;
  options.folder = folder.string();
  options.csv = false;
  SessionResult result;
  ConsoleCapture capture;
  EXPECT_TRUE(StartConsoleCapture(&capture, (folder / "console.txt").string(), &error));
  EXPECT_TRUE(RunScenarioSession(scenario, controller, options, &result, &error)) << error;
  StopConsoleCapture(&capture);
  return result.summary;
}

class SwitchingWithController : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(LoadControllerLibrary(TARVELO_DLL_PATH, &library_, &error)) << error;
    controller_ = {library_.init, library_.step, library_.terminate};
    folder_ = std::filesystem::temp_directory_path() / ("tarvelo_sim_switching_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    ASSERT_EQ(chdir(folder_.c_str()), 0);
  }
  void TearDown() override {
    UnloadControllerLibrary(&library_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  ControllerLibrary library_;
  ControllerEntryPoints controller_;
  std::filesystem::path folder_;
};

TEST_F(SwitchingWithController, DefaultScenarioRidesThroughTheSagAtFullPower) {
  const RunSummary r = RunDefaultSwitching(folder_, controller_, [](Scenario *) {});
  EXPECT_NE(r.running_time, kNotSeen);
  EXPECT_LT(r.running_time, 5.0);
  ASSERT_TRUE(r.steady_window_valid);
  EXPECT_LE(r.active_power_error, 0.001) << r.active_power << " kW";
  ASSERT_EQ(r.disturbances.size(), 1u);
  const DisturbanceFigures &sag = r.disturbances[0];
  EXPECT_TRUE(sag.ride_through_seen);
  EXPECT_GE(sag.ride_through_share, 0.99);
  EXPECT_LE(sag.reactive_ref_error, 0.05) << sag.reactive_ref << " A for " << sag.reactive_law;
  EXPECT_LT(sag.reactive_ref, -1000.0);
  EXPECT_GT(sag.reactive_power, 0.0);
  // The instantaneous power at the connection carries the switching ripple
  // (about +-80 kW, near the 5 % band itself): back within the band, but
  // later than the average model's 3.3 ms.
  EXPECT_NE(sag.recovery_time, kNotSeen);
  EXPECT_LE(sag.recovery_time, 0.1);
  EXPECT_EQ(r.first_fault_time, kNotSeen);
  EXPECT_EQ(r.blocked_while_connected, 0.0);
  EXPECT_EQ(r.final_state, 8);
}

}  // namespace
}  // namespace tarvelo::sim

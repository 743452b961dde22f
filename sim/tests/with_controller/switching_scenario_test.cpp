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

RunSummary RunDefaultSwitching(const std::filesystem::path &folder,
                               const ControllerEntryPoints &controller,
                               const std::function<void(Scenario *)> &change) {
  Scenario scenario;
  std::string error;
  EXPECT_TRUE(LoadBuiltinScenario("default", &scenario, &error)) << error;
  scenario.plant.bridge = BridgeModel::SWITCHING;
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
    ASSERT_TRUE(LoadControllerLibrary(TARVELO_DLL_PATH, &library, &error)) << error;
    controller = {library.init, library.step, library.terminate};
    folder = std::filesystem::temp_directory_path() /
             ("tarvelo_sim_switching_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_EQ(chdir(folder.c_str()), 0);
  }
  void TearDown() override {
    UnloadControllerLibrary(&library);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  ControllerLibrary library;
  ControllerEntryPoints controller;
  std::filesystem::path folder;
};

TEST_F(SwitchingWithController, DefaultScenarioRidesThroughTheSagAtFullPower) {
  const RunSummary r = RunDefaultSwitching(folder, controller, [](Scenario *) {});
  EXPECT_NE(r.runningTime, kNotSeen);
  EXPECT_LT(r.runningTime, 5.0);
  ASSERT_TRUE(r.steadyWindowValid);
  EXPECT_LE(r.activePowerError, 0.001) << r.activePower << " kW";
  ASSERT_EQ(r.disturbances.size(), 1u);
  const DisturbanceFigures &sag = r.disturbances[0];
  EXPECT_TRUE(sag.rideThroughSeen);
  EXPECT_GE(sag.rideThroughShare, 0.99);
  EXPECT_LE(sag.reactiveRefError, 0.05) << sag.reactiveRef << " A for " << sag.reactiveLaw;
  EXPECT_LT(sag.reactiveRef, -1000.0);
  EXPECT_GT(sag.reactivePower, 0.0);
  // The instantaneous power at the connection carries the switching ripple
  // (about +-80 kW, near the 5 % band itself): back within the band, but
  // later than the average model's 3.3 ms.
  EXPECT_NE(sag.recoveryTime, kNotSeen);
  EXPECT_LE(sag.recoveryTime, 0.1);
  EXPECT_EQ(r.firstFaultTime, kNotSeen);
  EXPECT_EQ(r.blockedWhileConnected, 0.0);
  EXPECT_EQ(r.finalState, 8);
}

}  // namespace
}  // namespace tarvelo::sim

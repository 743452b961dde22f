// A recorded voltage played back at the point of connection reappears there
// within 1e-6 pu at every step of the recording, with the converter running
// and current flowing through the stiff grid impedance.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "run/console_capture.h"
#include "scenario/builtin_scenarios.h"
#include "tarvelo_loader.h"
#include "validation/playback_run.h"

namespace tarvelo::sim {
namespace {

constexpr double kPhasePeak = 690.0 * 1.4142135623730951 / 1.7320508075688772;  // V

// A bench recording: 1 pu with 4 % of 5th harmonic, a 0.5 pu dip from 0.3 s
// to 0.5 s, sampled at 6.4 kHz (not a multiple of the 50 us step).
Recording BenchRecording() {
  Recording r;
  r.path = "bench.csv";
  for (const char *name : {"v_a", "v_b", "v_c"}) r.analog.push_back({name, "", "V", {}});
  const double period = 1.0 / 6400.0;
  for (int k = 0; k <= 5120; ++k) {
    const double t = k * period;
    const double depth = t >= 0.3 && t < 0.5 ? 0.5 : 1.0;
    r.time.push_back(t);
    for (int p = 0; p < 3; ++p) {
      const double shift = -2.0 * M_PI / 3.0 * p;
      const double w = 2.0 * M_PI * 50.0 * t;
      r.analog[p].values.push_back(
          kPhasePeak * (depth * std::cos(w + shift) + 0.04 * std::cos(5 * (w + shift))));
    }
  }
  return r;
}

TEST(Playback, RecordedVoltageReappearsAtThePointOfConnection) {
  ControllerLibrary library;
  std::string error;
  ASSERT_TRUE(LoadControllerLibrary(TARVELO_DLL_PATH, &library, &error)) << error;
  const auto folder =
      std::filesystem::temp_directory_path() / ("tarvelo_playback_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  ASSERT_EQ(chdir(folder.c_str()), 0);  // the library's trace files go here

  Scenario base;
  ASSERT_TRUE(LoadBuiltinScenario("default", &base, &error)) << error;
  const Recording recording = BenchRecording();
  PlaybackSource playback;
  ASSERT_TRUE(BuildPlayback(recording, {"v_a", "v_b", "v_c"}, 4.5, 50.0, kControllerStep, &playback,
                            &error))
      << error;
  const Scenario scenario = PlaybackScenario(base, playback, MeasuredAt::POINT_OF_CONNECTION);

  double worst = 0.0, largestCurrent = 0.0;
  long compared = 0;
  ConsoleCapture capture;
  ASSERT_TRUE(StartConsoleCapture(&capture, (folder / "console.txt").string(), &error));
  RunWithPlayback(
      scenario, playback, {library.init, library.step, library.terminate},
      [&](const StepRecord &step) {
        const long n = std::lround(step.time / kControllerStep);
        if (n < playback.leadSteps) return;
        // The recording's own linear interpolation at this instant.
        const double t = step.time - 4.5;
        const auto k = static_cast<std::size_t>(std::floor(t * 6400.0 + 1e-9));
        const std::size_t k1 = std::min(k + 1, recording.time.size() - 1);
        const double w =
            k1 == k ? 0.0 : (t - recording.time[k]) / (recording.time[k1] - recording.time[k]);
        for (int p = 0; p < 3; ++p) {
          const auto &v = recording.analog[p].values;
          const double expected = v[k] + w * (v[k1] - v[k]);
          worst = std::max(worst, std::abs(step.plant.gridVoltage[p] - expected) / kPhasePeak);
          largestCurrent = std::max(largestCurrent, std::abs(step.plant.breakerCurrent[p]));
        }
        ++compared;
      });
  StopConsoleCapture(&capture);
  UnloadControllerLibrary(&library);
  std::filesystem::remove_all(folder);

  EXPECT_EQ(compared, 16001);  // 0.8 s of 50 us steps, both ends included
  EXPECT_LT(worst, 1e-6);
  // The comparison means something only with the converter delivering.
  EXPECT_GT(largestCurrent, 0.3 * 2041.0);
}

}  // namespace
}  // namespace tarvelo::sim

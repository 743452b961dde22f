// The admittance scan with the controller library in the loop, checked
// against time-domain runs of the same converter. At zero power the
// operating point does not depend on the grid (no current flows but the
// filter capacitor's), so a scan on the default grid holds for any other.
// The scan predicts that a grid of short-circuit ratio 0.5 is unstable and
// one of 1 is stable; closed-loop runs at those grids must agree, and the
// unstable one must oscillate at the predicted mode.
//
// The library keeps process-wide values, so every run is made in a process
// forked from this one, which never steps the controller itself.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

#include "run/closed_loop.h"
#include "run/console_capture.h"
#include "scan/grid_stability.h"
#include "scan/scan_run.h"
#include "scenario/builtin_scenarios.h"
#include "tarvelo_loader.h"

namespace tarvelo::sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int kMaxPoints = 64;

// What a child process hands back: plain numbers only.
struct ScanOutcome {
  bool ok = false;
  int count = 0;
  double gridFrequency = 0.0;
  double hz[kMaxPoints];
  bool assessable[kMaxPoints];
  Complex y[kMaxPoints][4];
};

struct Oscillation {
  bool ok = false;
  double hz = 0.0;     // strongest component of the active power, 1 to 100 Hz
  double early = 0.0;  // W, its amplitude in the first window
  double late = 0.0;   // W, the strongest amplitude in the second window
};

template <typename T>
T InChild(const std::function<T()> &work) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const T result = work();
    const bool sent = write(fds[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  T result{};
  const bool readAll = read(fds[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(readAll && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return result;
}

// Strongest sinusoid of x (sampled at t) between 1 and 100 Hz, to 0.01 Hz.
std::pair<double, double> Strongest(const std::vector<double> &t, std::vector<double> x) {
  double mean = 0.0;
  for (double v : x) mean += v / static_cast<double>(x.size());
  for (double &v : x) v -= mean;
  double bestHz = 0.0, best = 0.0;
  for (double hz = 1.0; hz <= 100.0; hz += 0.01) {
    Complex sum;
    for (std::size_t k = 0; k < x.size(); ++k) sum += x[k] * std::polar(1.0, -kTwoPi * hz * t[k]);
    const double amplitude = 2.0 * std::abs(sum) / static_cast<double>(x.size());
    if (amplitude > best) {
      best = amplitude;
      bestHz = hz;
    }
  }
  return {bestHz, best};
}

class ScanWithController : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(LoadControllerLibrary(TARVELO_DLL_PATH, &library, &error)) << error;
    controller = {library.init, library.step, library.terminate};
    folder =
        std::filesystem::temp_directory_path() / ("tarvelo_scan_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    ASSERT_TRUE(LoadBuiltinScenario("default", &atZeroPower, &error)) << error;
    for (CommandPoint &c : atZeroPower.commands)
      if (c.activePower) c.activePower = 0.0;
  }
  void TearDown() override {
    UnloadControllerLibrary(&library);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  ScanOutcome Scan(const Scenario &scenario, const ScanSettings &settings) {
    return InChild<ScanOutcome>([&] {
      ScanOutcome out;
      ScanResult scan;
      std::string error;
      ConsoleCapture capture;
      StartConsoleCapture(&capture, (folder / "console.raw").string(), &error);
      out.ok = RunAdmittanceScan(scenario, controller, settings, &scan, &error) &&
               static_cast<int>(scan.points.size()) <= kMaxPoints;
      StopConsoleCapture(&capture);
      if (!out.ok) return out;
      out.gridFrequency = scan.operatingPoint.gridFrequency;
      out.count = static_cast<int>(scan.points.size());
      for (int k = 0; k < out.count; ++k) {
        const ScanPoint &p = scan.points[static_cast<std::size_t>(k)];
        out.hz[k] = p.hz;
        out.assessable[k] = p.assessable;
        out.y[k][0] = p.dq.m[0][0];
        out.y[k][1] = p.dq.m[0][1];
        out.y[k][2] = p.dq.m[1][0];
        out.y[k][3] = p.dq.m[1][1];
      }
      return out;
    });
  }

  static ScanResult ToResult(const ScanOutcome &o) {
    ScanResult r;
    r.operatingPoint.gridFrequency = o.gridFrequency;
    for (int k = 0; k < o.count; ++k) {
      ScanPoint p;
      p.hz = o.hz[k];
      p.assessable = o.assessable[k];
      p.dq.m = {{{o.y[k][0], o.y[k][1]}, {o.y[k][2], o.y[k][3]}}};
      r.points.push_back(p);
    }
    return r;
  }

  // The zero-power scenario at a grid of `scr`, run closed loop: the active
  // power at the connection over 3.5 to 4.5 s (just after connecting at
  // 3.3 s) and over 6 to 7 s.
  Oscillation TimeDomain(double scr) {
    Scenario scenario = atZeroPower;
    scenario.plant.shortCircuitRatio = scr;
    scenario.events.clear();
    scenario.duration = 7.0;
    return InChild<Oscillation>([&] {
      std::vector<double> t1, p1, t2, p2;
      std::string error;
      ConsoleCapture capture;
      StartConsoleCapture(&capture, (folder / "console.raw").string(), &error);
      RunClosedLoop(scenario, controller, [&](const StepRecord &r) {
        if (r.time >= 3.5 && r.time < 4.5) {
          t1.push_back(r.time);
          p1.push_back(r.plant.activePower);
        } else if (r.time >= 6.0) {
          t2.push_back(r.time);
          p2.push_back(r.plant.activePower);
        }
      });
      StopConsoleCapture(&capture);
      // Every fourth step is plenty for components below 100 Hz.
      auto thin = [](std::vector<double> &v) {
        std::vector<double> out;
        for (std::size_t k = 0; k < v.size(); k += 4) out.push_back(v[k]);
        v = out;
      };
      thin(t1), thin(p1), thin(t2), thin(p2);
      Oscillation o;
      const auto first = Strongest(t1, p1);
      o.hz = first.first;
      o.early = first.second;
      o.late = Strongest(t2, p2).second;
      o.ok = !t1.empty() && !t2.empty();
      return o;
    });
  }

  ControllerLibrary library;
  ControllerEntryPoints controller;
  std::filesystem::path folder;
  Scenario atZeroPower;
};

TEST_F(ScanWithController, MarginsPredictTheWeakGridOscillation) {
  ScanSettings settings;
  settings.at = 6.0;
  settings.jobs = 4;
  std::string error;
  ASSERT_TRUE(PlanScanFrequencies(2.0, 40.0, 24, &settings.frequencies, &error)) << error;
  const ScanOutcome outcome = Scan(atZeroPower, settings);
  ASSERT_TRUE(outcome.ok);
  const ScanResult scan = ToResult(outcome);

  StabilityFindings weak, strong;
  ASSERT_TRUE(AnalyseStability(scan, GridImpedanceFor(atZeroPower.plant, 0.5, 10.0), &weak, &error))
      << error;
  ASSERT_TRUE(
      AnalyseStability(scan, GridImpedanceFor(atZeroPower.plant, 1.0, 10.0), &strong, &error))
      << error;
  EXPECT_GT(weak.encirclements, 0);
  ASSERT_TRUE(weak.gainMargin.found);
  EXPECT_LT(weak.gainMargin.value, 0.0);
  EXPECT_EQ(strong.encirclements, 0);
  ASSERT_TRUE(strong.gainMargin.found);
  EXPECT_GT(strong.gainMargin.value, 0.0);

  // The weak grid: an oscillation that grows, at the predicted mode.
  const Oscillation unstable = TimeDomain(0.5);
  ASSERT_TRUE(unstable.ok);
  EXPECT_GT(unstable.early, 10e3) << "no oscillation at SCR 0.5";
  EXPECT_GT(unstable.late, unstable.early);
  EXPECT_NEAR(unstable.hz / weak.modeHz, 1.0, 0.05)
      << "record " << unstable.hz << " Hz, predicted " << weak.modeHz << " Hz";

  // The stronger grid: whatever connecting starts dies away.
  const Oscillation stable = TimeDomain(1.0);
  ASSERT_TRUE(stable.ok);
  EXPECT_LT(stable.late, 0.01 * stable.early + 1.0);
}

// The injection rule: doubling the amplitude changes the admittance at the
// default operating point (full power) by less than 1 % of its size.
TEST_F(ScanWithController, DoublingTheInjectionChangesLittle) {
  Scenario scenario;
  std::string error;
  ASSERT_TRUE(LoadBuiltinScenario("default", &scenario, &error)) << error;
  ScanSettings settings;
  settings.jobs = 4;
  ASSERT_TRUE(PlanScanFrequencies(3.0, 3000.0, 5, &settings.frequencies, &error)) << error;
  const ScanOutcome once = Scan(scenario, settings);
  settings.amplitudeFraction = 2.0 * kDefaultInjectionFraction;
  const ScanOutcome twice = Scan(scenario, settings);
  ASSERT_TRUE(once.ok && twice.ok);
  ASSERT_EQ(once.count, twice.count);
  for (int k = 0; k < once.count; ++k) {
    ASSERT_TRUE(once.assessable[k] && twice.assessable[k]) << once.hz[k];
    double size = 0.0, change = 0.0;
    for (int e = 0; e < 4; ++e) {
      size = std::fmax(size, std::abs(once.y[k][e]));
      change = std::fmax(change, std::abs(twice.y[k][e] - once.y[k][e]));
    }
    EXPECT_LT(change, 0.01 * size) << once.hz[k] << " Hz";
  }
}

// Multi-tone injection: up to 8 tones a case gives the single-tone
// admittance at the default operating point within 2 % of its size.
TEST_F(ScanWithController, MultiToneEqualsSingleTone) {
  Scenario scenario;
  std::string error;
  ASSERT_TRUE(LoadBuiltinScenario("default", &scenario, &error)) << error;
  ScanSettings settings;
  settings.jobs = 4;
  ASSERT_TRUE(PlanScanFrequencies(250.0, 4000.0, 24, &settings.frequencies, &error)) << error;
  const ScanOutcome single = Scan(scenario, settings);
  settings.tonesPerCase = 8;
  // The plan gives sets of several tones (else this would test nothing).
  const auto sets = GroupTones(settings.frequencies, scenario.plant.gridFrequency, 8);
  EXPECT_LE(sets.size(), 2 * settings.frequencies.size() / 3);
  const ScanOutcome multi = Scan(scenario, settings);
  ASSERT_TRUE(single.ok && multi.ok);
  ASSERT_EQ(single.count, multi.count);
  for (int k = 0; k < single.count; ++k) {
    ASSERT_TRUE(single.assessable[k] && multi.assessable[k]) << single.hz[k];
    double size = 0.0, change = 0.0;
    for (int e = 0; e < 4; ++e) {
      size = std::fmax(size, std::abs(single.y[k][e]));
      change = std::fmax(change, std::abs(multi.y[k][e] - single.y[k][e]));
    }
    EXPECT_LT(change, 0.02 * size) << single.hz[k] << " Hz";
  }
}

}  // namespace
}  // namespace tarvelo::sim

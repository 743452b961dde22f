// Runs begun at a saved steady state: they continue the run from standstill
// step for step (the controller on its isolated instance, the library from
// standstill), the saved state is found again for the same operating point
// and only for it, and a damaged file is refused and made again.
#include "run/steady_start.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "host/isolated_instance.h"
#include "run/run_summary.h"
#include "scenario/builtin_scenarios.h"
#include "tarvelo_loader.h"

namespace tarvelo::sim {
namespace {

bool WriteInitial(void *, const double *parameters, unsigned char *image) {
  return WriteInitialState(parameters, image);
}

bool Step(void *context, unsigned char *image, const double *inputs, double *outputs,
          std::uint32_t *storage) {
  return StepIsolated(*static_cast<IsolatedInstance *>(context), image, inputs, outputs, storage);
}

// The default scenario cut short 0.6 s after its 150 ms dip at 9 s.
Scenario DipScenario() {
  Scenario scenario;
  std::string error;
  EXPECT_TRUE(LoadBuiltinScenario("default", &scenario, &error)) << error;
  scenario.duration = 9.75;
  return scenario;
}

// What each step is compared on.
struct StepFacts {
  double time;
  std::array<double, 22> outputs;
  Phases converterCurrent;
  double currentPosPu;  // at the point of connection
};

StepFacts FactsOf(const StepRecord &step) {
  return {step.time, step.outputs, step.plant.converterCurrent, step.poc.currentPosPu};
}

struct RunResult {
  std::vector<StepFacts> steps;
  RunSummary summary;
  RunStart start;
  std::string error;
};

class SteadyStart : public testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("tarvelo_steady_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_EQ(chdir(folder.c_str()), 0);  // the library's trace files
    ASSERT_TRUE(CreateIsolatedInstance(instance));
    setup.controller = {kStateImageBytes, WriteInitial, Step, &instance, "test build"};
    setup.cacheFolder = (folder / "cache").string();
  }
  void TearDown() override {
    ReleaseIsolatedInstance(instance);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  RunResult Steady(const Scenario &scenario) {
    RunResult run;
    SummaryCollector collector;
    StartSummary(&collector, scenario);
    EXPECT_TRUE(RunFromSteadyState(
        scenario, setup,
        [&](const StepRecord &step) {
          run.steps.push_back(FactsOf(step));
          CollectStep(&collector, step);
        },
        nullptr, &run.start, &run.error))
        << run.error;
    run.summary = Summarise(collector, scenario);
    return run;
  }

  // From standstill with the controller library, as `tarvelo sim` runs.
  RunResult Standstill(const Scenario &scenario) {
    ControllerLibrary library;
    RunResult run;
    EXPECT_TRUE(LoadControllerLibrary(TARVELO_DLL_PATH, &library, &run.error)) << run.error;
    SummaryCollector collector;
    StartSummary(&collector, scenario);
    RunClosedLoop(scenario, {library.init, library.step, library.terminate},
                  [&](const StepRecord &step) {
                    run.steps.push_back(FactsOf(step));
                    CollectStep(&collector, step);
                  });
    UnloadControllerLibrary(&library);
    run.summary = Summarise(collector, scenario);
    return run;
  }

  std::filesystem::path folder;
  IsolatedInstance instance{};
  SteadyStartSetup setup;
};

TEST_F(SteadyStart, ContinuesTheRunFromStandstillAndGivesTheDipsResult) {
  const Scenario scenario = DipScenario();
  const RunResult standstill = Standstill(scenario);
  const RunResult made = Steady(scenario);
  const RunResult reread = Steady(scenario);
  ASSERT_TRUE(made.start.steady);
  EXPECT_FALSE(made.start.cacheHit);
  EXPECT_TRUE(reread.start.cacheHit);
  EXPECT_EQ(made.start.note, "");
  EXPECT_EQ(made.start.time, 8.0);  // a whole cycle, a second before the dip
  ASSERT_EQ(made.steps.size(), reread.steps.size());
  ASSERT_EQ(made.steps.front().time, 8.0);

  // Every step from the start on: the controller's outputs and the plant's
  // currents as from standstill, within 1e-9 of rated current (2041 A).
  const size_t offset = standstill.steps.size() - made.steps.size();
  ASSERT_EQ(standstill.steps[offset].time, made.steps.front().time);
  double largest = 0.0;
  for (size_t k = 0; k < made.steps.size(); ++k) {
    const StepFacts &a = standstill.steps[offset + k];
    const StepFacts &b = made.steps[k];
    const StepFacts &c = reread.steps[k];
    for (int i = 0; i < 22; ++i) {
      largest = std::max(largest, std::fabs(a.outputs[i] - b.outputs[i]));
      ASSERT_EQ(b.outputs[i], c.outputs[i]) << "step " << k;
    }
    for (int p = 0; p < 3; ++p) {
      largest = std::max(largest, std::fabs(a.converterCurrent[p] - b.converterCurrent[p]));
      largest = std::max(largest, std::fabs(a.currentPosPu - b.currentPosPu) * 2041.0);
    }
  }
  EXPECT_LE(largest, 1e-9 * 2041.0);

  // The dip's figures: retained reactive current and recovery.
  ASSERT_EQ(standstill.summary.disturbances.size(), 1u);
  ASSERT_EQ(made.summary.disturbances.size(), 1u);
  const DisturbanceFigures &a = standstill.summary.disturbances[0];
  const DisturbanceFigures &b = made.summary.disturbances[0];
  EXPECT_GT(a.reactiveCurrentPu, 0.5);  // the law's reactive current flows
  EXPECT_NEAR(b.reactiveCurrentPu, a.reactiveCurrentPu, 1e-9);
  EXPECT_NEAR(b.reactiveStepPu, a.reactiveStepPu, 1e-9);
  ASSERT_NE(a.recoveryTime, kNotSeen);
  EXPECT_NEAR(b.recoveryTime, a.recoveryTime, 1e-9);
  EXPECT_NEAR(b.activePowerRecovery90, a.activePowerRecovery90, 1e-9);
  EXPECT_NEAR(b.preActivePower, a.preActivePower, 1e-6);
  // What happened before the start is not seen, and not claimed; running
  // is seen from the first step on, so the steady window is judged.
  EXPECT_EQ(made.summary.startTime, 8.0);
  EXPECT_EQ(made.summary.connectTime, kNotSeen);
  EXPECT_EQ(made.summary.runCommandTime, kNotSeen);
  EXPECT_EQ(made.summary.runningTime, 8.0);
  ASSERT_TRUE(made.summary.steadyWindowValid);
  EXPECT_NEAR(made.summary.activePower, standstill.summary.activePower, 1e-6);
  EXPECT_NE(FormatSummary(made.summary).find("not seen (the run began at 8.000 s)"),
            std::string::npos);
}

TEST_F(SteadyStart, KeepsOneSavedStatePerOperatingPoint) {
  const Scenario base = DipScenario();
  ASSERT_FALSE(Steady(base).start.cacheHit);
  struct Case {
    const char *change;
    std::function<void(Scenario *, SteadyStartSetup *)> apply;
    bool hit;
  };
  const Case cases[] = {
      {"nothing", [](Scenario *, SteadyStartSetup *) {}, true},
      {"the dip's depth", [](Scenario *s, SteadyStartSetup *) { s->events[0].magnitude = 0.2; },
       true},
      {"the dip's length", [](Scenario *s, SteadyStartSetup *) { s->events[0].duration = 0.3; },
       true},
      {"the program", [](Scenario *, SteadyStartSetup *c) { c->controller.identity = "other"; },
       false},
      {"the short-circuit ratio",
       [](Scenario *s, SteadyStartSetup *) { s->plant.shortCircuitRatio = 3.0; }, false},
      {"the bridge model",
       [](Scenario *s, SteadyStartSetup *) { s->plant.bridge = BridgeModel::SWITCHING; }, false},
      {"a controller parameter",
       [](Scenario *s, SteadyStartSetup *) { s->controllerParameters[0] *= 1.01; }, false},
      {"the power command",
       [](Scenario *s, SteadyStartSetup *) { s->commands[1].activePower = 0.5; }, false},
      {"the dip's start, later (the steady window keeps the start)",
       [](Scenario *s, SteadyStartSetup *) { s->events[0].start = 9.5; }, true},
      {"the dip's start, earlier (another start instant)",
       [](Scenario *s, SteadyStartSetup *) { s->events[0].start = 8.5; }, false},
  };
  for (const Case &c : cases) {
    Scenario scenario = base;
    SteadyStartSetup changed = setup;
    c.apply(&scenario, &changed);
    // Only the key is compared here; the run itself is the test above.
    const std::string key = SteadyStateKey(scenario, changed.controller.identity);
    EXPECT_EQ(key == SteadyStateKey(base, setup.controller.identity), c.hit) << c.change;
  }
  // A changed plant is a miss on disk too, and is then kept beside the first.
  Scenario weaker = base;
  weaker.plant.shortCircuitRatio = 3.0;
  const RunResult miss = Steady(weaker);
  EXPECT_FALSE(miss.start.cacheHit);
  EXPECT_TRUE(Steady(weaker).start.cacheHit);
  EXPECT_TRUE(Steady(base).start.cacheHit);
  // Each saved state with the lock its makers take; no temporary left.
  size_t states = 0, locks = 0;
  for (const auto &entry : std::filesystem::directory_iterator(setup.cacheFolder)) {
    const std::string extension = entry.path().extension().string();
    EXPECT_TRUE(extension == ".state" || extension == ".lock") << entry.path();
    states += extension == ".state";
    locks += extension == ".lock";
  }
  EXPECT_EQ(states, 2u);
  EXPECT_EQ(locks, 2u);
}

TEST_F(SteadyStart, WorkersThatMissAtOnceMakeItOnceAndReadIt) {
  // Processes, as a sweep's workers are: the library's shared record allows
  // one stepping instance at a time in a process.
  const Scenario scenario = DipScenario();
  std::vector<pid_t> workers;
  for (int k = 0; k < 4; ++k) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const RunResult run = Steady(scenario);
      _exit(!run.error.empty() || !run.start.steady ? 3 : run.start.cacheHit ? 1 : 0);
    }
    workers.push_back(pid);
  }
  int made = 0, read = 0;
  for (const pid_t pid : workers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    made += WEXITSTATUS(status) == 0;
    read += WEXITSTATUS(status) == 1;
  }
  EXPECT_EQ(made, 1);
  EXPECT_EQ(read, 3);
  EXPECT_TRUE(Steady(scenario).start.cacheHit);
}

TEST_F(SteadyStart, RefusesADamagedFileAndMakesItAgain) {
  const Scenario scenario = DipScenario();
  const RunResult clean = Steady(scenario);
  const std::string file = clean.start.cacheFile;
  const auto size = std::filesystem::file_size(file);
  struct Damage {
    const char *what;
    std::function<void()> apply;
  };
  const Damage damages[] = {
      {"one byte changed",
       [&] {
         std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(static_cast<std::streamoff>(size / 2));
         f.put('\x5a');
       }},
      {"cut short", [&] { std::filesystem::resize_file(file, size / 3); }},
      {"empty", [&] { std::ofstream(file, std::ios::trunc); }},
  };
  for (const Damage &d : damages) {
    d.apply();
    const RunResult again = Steady(scenario);
    EXPECT_TRUE(again.start.steady) << d.what;
    EXPECT_FALSE(again.start.cacheHit) << d.what;
    EXPECT_NE(again.start.note.find("'" + file + "' refused"), std::string::npos)
        << again.start.note;
    EXPECT_EQ(again.start.note.find('\n'), std::string::npos);
    ASSERT_EQ(again.steps.size(), clean.steps.size());
    EXPECT_EQ(again.steps.back().outputs, clean.steps.back().outputs) << d.what;
    EXPECT_EQ(std::filesystem::file_size(file), size) << d.what;  // made again
    EXPECT_TRUE(Steady(scenario).start.cacheHit) << d.what;
  }
}

TEST_F(SteadyStart, StartsFromStandstillWhenTheEventComesTooEarlyAndSaysSo) {
  Scenario scenario = DipScenario();
  scenario.events[0].start = 1.0;
  scenario.duration = 1.5;
  const RunResult run = Steady(scenario);
  EXPECT_FALSE(run.start.steady);
  EXPECT_EQ(run.steps.front().time, 0.0);
  EXPECT_NE(run.start.note.find("started from standstill"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(setup.cacheFolder));  // nothing written
  EXPECT_EQ(DescribeRunStart(run.start), "start: from standstill");
}

TEST_F(SteadyStart, GoesOnWithoutTheCacheWhenItsFolderCannotBeWritten) {
  std::ofstream(folder / "a-file") << "x";
  setup.cacheFolder = (folder / "a-file" / "cache").string();
  const RunResult run = Steady(DipScenario());
  EXPECT_TRUE(run.start.steady);
  EXPECT_NE(run.start.note.find("goes on without keeping"), std::string::npos) << run.start.note;
  EXPECT_EQ(DescribeRunStart(run.start),
            "start: from the steady state at 8.000 s (saved state made)");
}

}  // namespace
}  // namespace tarvelo::sim

#include <gtest/gtest.h>

#include <filesystem>

#include "run/embedded_files.h"
#include "scenario/builtin_scenarios.h"
#include "scenario/scenario_reader.h"

namespace tarvelo::sim {
namespace {

TEST(ScenarioReader, EveryScenarioFileReadsAndIsBuiltIn) {
  std::size_t files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(TARVELO_SIM_SCENARIO_DIR)) {
    if (entry.path().extension() != ".toml") continue;
    ++files;
    Scenario scenario;
    std::string error;
    EXPECT_TRUE(ReadScenarioFile(entry.path().string(), &scenario, &error)) << error;
    Scenario builtin;
    EXPECT_TRUE(LoadBuiltinScenario(entry.path().stem().string(), &builtin, &error)) << error;
    EXPECT_EQ(builtin.duration, scenario.duration) << entry.path();
  }
  EXPECT_EQ(files, BuiltinScenarioNames().size());
}

TEST(ScenarioReader, DefaultScenarioHasTheBarsTimeline) {
  Scenario s;
  std::string error;
  ASSERT_TRUE(LoadBuiltinScenario("default", &s, &error)) << error;
  EXPECT_EQ(s.duration, 14.0);
  EXPECT_DOUBLE_EQ(s.plant.filter_inductance, 85e-6);
  EXPECT_DOUBLE_EQ(s.plant.filter_capacitance, 508e-6);
  EXPECT_EQ(s.controller_parameters, kDefaultControllerParameters);
  ASSERT_EQ(s.events.size(), 1u);
  EXPECT_EQ(s.events[0].kind, GridEventKind::kVoltage);
  EXPECT_DOUBLE_EQ(s.events[0].start, 9.0);
  EXPECT_DOUBLE_EQ(s.events[0].duration, 0.15);
  EXPECT_DOUBLE_EQ(s.events[0].magnitude, 0.5);
  // Commands hold until the next point changes them.
  const HostCommands early = CommandsAt(s, 1.0);
  EXPECT_EQ(early.run, 1.0);
  EXPECT_EQ(early.mode, 2.0);
  EXPECT_EQ(early.active_power, 0.0);
  const HostCommands late = CommandsAt(s, 10.0);
  EXPECT_EQ(late.run, 1.0);
  EXPECT_EQ(late.active_power, 1.0);
}

TEST(ScenarioReader, MistakesAreNamedWithFileAndLine) {
  struct Case {
    const char *text;
    const char *location;  // "file:line:"
    const char *message;
  };
  const Case cases[] = {
      {"duration = \"1 s\"\n[plant]\nfilter_inductanse = 1e-4\n", "bad.toml:3:", "unknown key 'filter_inductanse'"},
      {"duration = \"1 s\"\n[plant]\nfilter_inductance = \"85 uF\"\n", "bad.toml:3:", "wrong unit 'uF'"},
      {"duration = \"-2 s\"\n", "bad.toml:1:", "duration must be positive"},
      {"duration = 5\n[[event]]\nkind = \"voltage\"\nstart = \"1 s\"\nduration = \"-150 ms\"\n", "bad.toml:5:",
       "duration must be positive"},
      {"duration = 5\n[[event]]\nkind = \"sag\"\nstart = 1\n", "bad.toml:3:", "kind 'sag' unknown"},
      {"duration = 5\n[[event]]\nkind = \"voltage\"\nstart = 1\nfrom = 0.5\n", "bad.toml:5:",
       "unknown key 'from' in [[event]] of kind voltage"},
      {"duration = 5\n[[event]]\nkind = \"phase_to_phase\"\nstart = 1\nphases = \"a\"\n", "bad.toml:5:",
       "needs phases naming two phases"},
      {"duration = 5\n[[event]]\nkind = \"fault\"\nstart = 1\nphases = \"c\"\n", "bad.toml:5:",
       "a fault needs two or three phases"},
      {"duration = 5\n[record]\nsignals = [\"grid_voltage_a\", \"grid_volts_b\"]\n", "bad.toml:3:",
       "unknown signal 'grid_volts_b'"},
      {"duration = 5\n[controller]\nparameters = [1, 2]\n", "bad.toml:3:", "array of 20 numbers"},
      {"duration = 5\n[[command]]\nrun = 1\n", "bad.toml:2:", "needs a time"},
      {"duration = 5\nspeed = 3\n", "bad.toml:2:", "unknown key 'speed'"},
      {"name = \"x\"\n", "bad.toml:1:", "needs a duration"},
      {"duration = \"10 min\"\n", "bad.toml:1:", "unknown unit 'min'"},
      {"duration = 600\n", "bad.toml:1:", "at most 120 s"},
      {"duration = 5\n[plant\n", "bad.toml:2:", ""},
      {"duration = 5\n[check]\nrecovery_time = \"50 V\"\n", "bad.toml:3:", "wrong unit 'V'"},
  };
  for (const Case &c : cases) {
    Scenario s;
    std::string error;
    EXPECT_FALSE(ReadScenario(c.text, "bad.toml", &s, &error)) << c.text;
    EXPECT_EQ(error.rfind(c.location, 0), 0u) << c.text << "\n -> " << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << "\n -> " << error;
  }
}

TEST(ScenarioReader, UnitsAndDefaultsInEvents) {
  const char *text =
      "duration = \"3 s\"\n"
      "[[event]]\nkind = \"voltage\"\nstart = \"500 ms\"\nduration = \"150 ms\"\nmagnitude = \"30 %\"\n"
      "phases = \"ab\"\nphase_jump = \"-20 deg\"\n"
      "[[event]]\nkind = \"frequency_step\"\nstart = 1\nto = \"49 Hz\"\n"
      "[[event]]\nkind = \"fault\"\nstart = 2\nduration = \"0.1 s\"\n";
  Scenario s;
  std::string error;
  ASSERT_TRUE(ReadScenario(text, "ok.toml", &s, &error)) << error;
  ASSERT_EQ(s.events.size(), 3u);
  EXPECT_DOUBLE_EQ(s.events[0].start, 0.5);
  EXPECT_DOUBLE_EQ(s.events[0].magnitude, 0.3);
  EXPECT_EQ(s.events[0].phases, (std::array<bool, 3>{true, true, false}));
  EXPECT_NEAR(s.events[0].phase_jump, -0.3490658503988659, 1e-15);
  EXPECT_EQ(s.events[1].duration, kForever);
  EXPECT_DOUBLE_EQ(s.events[1].to, 49.0);
  EXPECT_DOUBLE_EQ(s.events[2].resistance, 1e-3);
  EXPECT_EQ(s.name, "ok");
}

}  // namespace
}  // namespace tarvelo::sim

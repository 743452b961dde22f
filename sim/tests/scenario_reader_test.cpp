#include "scenario/scenario_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "common/embedded_files.h"
#include "scenario/builtin_scenarios.h"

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
  EXPECT_DOUBLE_EQ(s.plant.filterInductance, 85e-6);
  EXPECT_DOUBLE_EQ(s.plant.filterCapacitance, 508e-6);
  EXPECT_EQ(s.controllerParameters, kDefaultParameterVector);
  ASSERT_EQ(s.events.size(), 1u);
  EXPECT_EQ(s.events[0].kind, GridEventKind::VOLTAGE);
  EXPECT_DOUBLE_EQ(s.events[0].start, 9.0);
  EXPECT_DOUBLE_EQ(s.events[0].duration, 0.15);
  EXPECT_DOUBLE_EQ(s.events[0].magnitude, 0.5);
  // Commands hold until the next point changes them.
  const HostCommands early = CommandsAt(s, 1.0);
  EXPECT_EQ(early.run, 1.0);
  EXPECT_EQ(early.mode, 2.0);
  EXPECT_EQ(early.activePower, 0.0);
  const HostCommands late = CommandsAt(s, 10.0);
  EXPECT_EQ(late.run, 1.0);
  EXPECT_EQ(late.activePower, 1.0);
}

TEST(ScenarioReader, MistakesAreNamedWithFileAndLine) {
  struct Case {
    const char *text;
    const char *location;  // "file:line:"
    const char *message;
  };
  const Case cases[] = {
      {"duration = \"1 s\"\n[plant]\nfilter_inductanse = 1e-4\n",
       "bad.toml:3:", "unknown key 'filter_inductanse'"},
      {"duration = \"1 s\"\n[plant]\nfilter_inductance = \"85 uF\"\n",
       "bad.toml:3:", "wrong unit 'uF'"},
      {"duration = \"-2 s\"\n", "bad.toml:1:", "duration must be positive"},
      {"duration = 5\n[[event]]\nkind = \"voltage\"\nstart = \"1 s\"\nduration = \"-150 ms\"\n",
       "bad.toml:5:", "duration must be positive"},
      {"duration = 5\n[[event]]\nkind = \"sag\"\nstart = 1\n", "bad.toml:3:", "kind 'sag' unknown"},
      {"duration = 5\n[[event]]\nkind = \"voltage\"\nstart = 1\nfrom = 0.5\n",
       "bad.toml:5:", "unknown key 'from' in [[event]] of kind voltage"},
      {"duration = 5\n[[event]]\nkind = \"phase_to_phase\"\nstart = 1\nphases = \"a\"\n",
       "bad.toml:5:", "needs phases naming two phases"},
      {"duration = 5\n[[event]]\nkind = \"fault\"\nstart = 1\nphases = \"c\"\n",
       "bad.toml:5:", "a fault needs two or three phases"},
      {"duration = 5\n[record]\nsignals = [\"grid_voltage_a\", \"grid_volts_b\"]\n",
       "bad.toml:3:", "unknown signal 'grid_volts_b'"},
      {"duration = 5\n[controller]\nparameters = [1, 2]\n", "bad.toml:3:", "array of 20 numbers"},
      {"duration = 5\n[[command]]\nrun = 1\n", "bad.toml:2:", "needs a time"},
      {"duration = 5\nspeed = 3\n", "bad.toml:2:", "unknown key 'speed'"},
      {"name = \"x\"\n", "bad.toml:1:", "needs a duration"},
      {"duration = \"10 min\"\n", "bad.toml:1:", "unknown unit 'min'"},
      {"duration = 600\n", "bad.toml:1:", "at most 120 s"},
      {"duration = 5\n[plant\n", "bad.toml:2:", ""},
      {"duration = 5\n[check]\nrecovery_time = \"50 V\"\n", "bad.toml:3:", "wrong unit 'V'"},
      // The name becomes the output folder: it may not leave it.
      {"name = \"../../etc/x\"\nduration = 5\n", "bad.toml:1:", "name: use letters"},
      {"name = \"a/b\"\nduration = 5\n", "bad.toml:1:", "name: use letters"},
      {"name = \".hidden\"\nduration = 5\n", "bad.toml:1:", "name: use letters"},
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
      "[[command]]\ntime = 0\nrun = 1\n"
      "[[event]]\nkind = \"voltage\"\nstart = \"500 ms\"\nduration = \"150 ms\"\nmagnitude = \"30 "
      "%\"\n"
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
  EXPECT_NEAR(s.events[0].phaseJump, -0.3490658503988659, 1e-15);
  EXPECT_EQ(s.events[1].duration, kForever);
  EXPECT_DOUBLE_EQ(s.events[1].to, 49.0);
  EXPECT_DOUBLE_EQ(s.events[2].resistance, 1e-3);
  EXPECT_EQ(s.name, "ok");
}

// A scenario that reads: the run command at 0 s, a sag at 1 s.
constexpr const char *kRunnable =
    "duration = \"2 s\"\n"                                                // line 1
    "[[command]]\ntime = 0\nrun = 1\nmode = 2\n"                          // lines 2-5
    "[[command]]\ntime = \"0.5 s\"\nactive_power = 0.2\n"                 // lines 6-8
    "[[event]]\nkind = \"voltage\"\nstart = \"1 s\"\nmagnitude = 0.5\n";  // lines 9-12

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ScenarioReader, EveryMistakeIsReportedInFileOrder) {
  const std::string text =
      "duration = \"2 s\"\nspeed = 3\n"
      "[plant]\nfilter_inductanse = 1e-4\ndc_voltage = \"1200 A\"\n"
      "[[command]]\ntime = 0\nrun = 1\nmode = \"two\"\n"
      "[[event]]\nkind = \"voltage\"\nstart = \"-1 s\"\nmagnitude = \"50 V\"\n"
      "[record]\ninterval = \"70 us\"\n";
  Scenario s;
  std::string error;
  ASSERT_FALSE(ReadScenario(text, "bad.toml", &s, &error));
  const auto lines = Lines(error);
  const char *expected[] = {
      "bad.toml:2:1: unknown key 'speed'",
      "bad.toml:4:1: unknown key 'filter_inductanse'",
      "bad.toml:5:14: dc_voltage: wrong unit 'A'",
      "bad.toml:9:8: mode:",
      "bad.toml:12:9: start must not be negative",
      "bad.toml:13:13: magnitude: wrong unit 'V'",
      "bad.toml:15:12: interval: 70 us is not a whole number of 50 us controller steps"};
  ASSERT_EQ(lines.size(), std::size(expected)) << error;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    EXPECT_EQ(lines[k].rfind(expected[k], 0), 0u) << lines[k];
  }
}

constexpr const char *kDipAtConnection = "[[event]]\nkind = \"voltage\"\nstart = 1\n";

TEST(ScenarioReader, ScenariosThatCannotBeMeantAreRefused) {
  struct Case {
    std::string text;
    const char *message;  // empty: reads
  };
  const std::string runnable = kRunnable;
  const Case cases[] = {
      {runnable, ""},
      // Records are taken on 50 us steps: 70 us used to record at 50 us.
      {runnable + "[record]\ninterval = \"70 us\"\n",
       "70 us is not a whole number of 50 us controller steps (records are taken on steps): use 50 "
       "us or 100 us"},
      {runnable + "[record]\ninterval = \"20 us\"\n", "use 50 us or 100 us"},
      {runnable + "[record]\ninterval = \"1 ms\"\n", ""},
      {runnable + "[record]\ninterval = \"250 us\"\n", ""},
      // The controller runs on 50 Hz grids only.
      {runnable + "[plant]\ngrid_frequency = 60\n",
       "grid_frequency 60 Hz: the controller is built for 50 Hz grids"},
      {runnable + "[plant]\ngrid_frequency = \"48 Hz\"\n", "runs only between 48.0 and 51.0 Hz"},
      {runnable + "[plant]\ngrid_frequency = 51\n", "runs only between 48.0 and 51.0 Hz"},
      {runnable + "[plant]\ngrid_frequency = 49.5\n", ""},
      {runnable + "[plant]\ngrid_frequency = 50.9\n", ""},
      // ParameterVector elements by their names in the parameter table.
      {runnable + "[controller]\nlv_reactive_gain = 3\npll_kp = 0.05\n", ""},
      {runnable + "[controller]\nlv_reactive_gain = 20\n",
       "lv_reactive_gain (element 12) = 20 is outside its meaningful range 0 to 10"},
      {runnable + "[controller]\npll_gain = 1\n",
       "unknown key 'pll_gain' in [controller] (known: parameters, current_loop_d_kp"},
      {runnable + "[controller]\nparameters = [0.25, 0.01, 0.25, 0.01, 0.05, 0.05, 0.05, 0.05, 0, "
                  "0, 0.03, 0.001, 2.5, 0, 0, "
                  "0, 0, 0, 0, 2.0]\n",
       "hv_reference_level (element 19) = 2 is outside its meaningful range 1 to 1.3 pu"},
      // A dip stated at the connection: the voltage there is the target, so
      // the source's own level and angle cannot be given beside it.
      {runnable + kDipAtConnection + "retained_at_connection = 0.3\n", ""},
      {runnable + kDipAtConnection + "retained_at_connection = \"5 %\"\nphases = \"bc\"\n", ""},
      {runnable + kDipAtConnection + "retained_at_connection = 0.3\nmagnitude = 0.5\n",
       "retained_at_connection replaces magnitude and phase_jump: give one or the other"},
      {runnable + kDipAtConnection + "retained_at_connection = 0.3\nphase_jump = \"10 deg\"\n",
       "retained_at_connection replaces magnitude and phase_jump"},
      {runnable + kDipAtConnection + "retained_at_connection = 0.3\nphases = \"a\"\n",
       "retained_at_connection needs two or three phases"},
      {runnable + kDipAtConnection + "retained_at_connection = 0\n",
       "retained_at_connection must be positive"},
      {runnable + "[[event]]\nkind = \"fault\"\nstart = 1\nretained_at_connection = 0.3\n",
       "unknown key 'retained_at_connection'"},
      // Values no plant can have, and bounds on what a file may ask to hold.
      {runnable + "[plant]\ngrid_voltage = \"1e308 V\"\n",
       "[plant]: grid_voltage = 1e+308 V is outside -1e+06 to 1e+06 V"},
      {runnable + "[plant]\nrated_power = \"1e305 MW\"\n", "'1e305 MW' is out of range in W"},
      {runnable + "[plant]\ndc_voltage = inf\n", "dc_voltage: not a finite number"},
      {runnable + "[record]\nsignals = [\"out_voltage_pu\", \"out_voltage_pu\"]\n",
       "signals: 'out_voltage_pu' is listed twice"},
      {runnable +
           [] {
             std::string events;  // one more than the limit with the one of kRunnable
             for (int k = 0; k < 10000; ++k) events += "[[event]]\nkind = \"voltage\"\n";
             return events;
           }(),
       "event: 10001 [[event]] tables, more than 10000, the most a scenario may have"},
      // Without the run command nothing happens.
      {"duration = 2\n", "no [[command]] sets run = 1"},
      {"duration = 2\n[[command]]\ntime = 0\nrun = 0\nmode = 2\n", "no [[command]] sets run = 1"},
  };
  for (const Case &c : cases) {
    Scenario s;
    std::string error;
    const bool read = ReadScenario(c.text, "case.toml", &s, &error);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(read) << c.text << "\n -> " << error;
    } else {
      EXPECT_FALSE(read) << c.text;
      EXPECT_NE(error.find(c.message), std::string::npos) << c.text << "\n -> " << error;
    }
  }
  Scenario s;
  std::string error;
  ASSERT_TRUE(ReadScenario(std::string(kRunnable) + "[record]\ninterval = \"250 us\"\n", "ok.toml",
                           &s, &error));
  EXPECT_EQ(s.record.interval, 250e-6);
}

TEST(ScenarioReader, AnEventAfterTheEndIsNamedInAWarning) {
  Scenario s;
  std::string error;
  ASSERT_TRUE(ReadScenario(
      std::string(kRunnable) + "[[event]]\nkind = \"frequency_step\"\nstart = \"2 s\"\nto = 49\n",
      "late.toml", &s, &error))
      << error;
  ASSERT_EQ(s.warnings.size(), 1u);
  EXPECT_EQ(s.warnings[0],
            "late.toml:15:9: warning: [[event]] 1 starts at 2 s, at or after the end of the 2 s "
            "run: it never acts");
  ASSERT_TRUE(ReadScenario(kRunnable, "ok.toml", &s, &error));
  EXPECT_TRUE(s.warnings.empty());
}

TEST(ScenarioReader, SetOverridesAnyValueAndIsCheckedLikeTheFile) {
  struct Case {
    std::vector<std::string> sets;
    std::function<void(const Scenario &)> check;
  };
  const Case cases[] = {
      {{"plant.short_circuit_ratio=3"},
       [](const Scenario &s) { EXPECT_EQ(s.plant.shortCircuitRatio, 3.0); }},
      {{"plant.filter_inductance=100 uH"},
       [](const Scenario &s) { EXPECT_DOUBLE_EQ(s.plant.filterInductance, 1e-4); }},
      {{"duration=\"1.5 s\""}, [](const Scenario &s) { EXPECT_EQ(s.duration, 1.5); }},
      {{"event.0.magnitude=0.3", "event.0.duration=150 ms"},
       [](const Scenario &s) {
         EXPECT_EQ(s.events[0].magnitude, 0.3);
         EXPECT_DOUBLE_EQ(s.events[0].duration, 0.15);
       }},
      {{"command.1.active_power=1"},
       [](const Scenario &s) { EXPECT_EQ(*s.commands[1].activePower, 1.0); }},
      {{"controller.parameters.12=3.5"},
       [](const Scenario &s) {
         EXPECT_EQ(s.controllerParameters[12], 3.5);
         EXPECT_EQ(s.controllerParameters[19], kDefaultParameterVector[19]);
       }},
      {{"controller.lv_reactive_gain=3", "controller.hv_reference_level=1.2"},
       [](const Scenario &s) {
         EXPECT_EQ(s.controllerParameters[12], 3.0);
         EXPECT_EQ(s.controllerParameters[19], 1.2);
         EXPECT_EQ(s.controllerParameters[10], kDefaultParameterVector[10]);
       }},
      {{"event.1.kind=frequency_step", "event.1.start=1.2 s", "event.1.to=49.2"},
       [](const Scenario &s) {
         ASSERT_EQ(s.events.size(), 2u);
         EXPECT_EQ(s.events[1].kind, GridEventKind::FREQUENCY_STEP);
         EXPECT_EQ(s.events[1].to, 49.2);
       }},
      {{"record.comtrade=true", "name=weak"},
       [](const Scenario &s) {
         EXPECT_TRUE(s.record.comtrade);
         EXPECT_EQ(s.name, "weak");
       }},
  };
  for (const Case &c : cases) {
    std::vector<ScenarioOverride> overrides;
    for (const auto &text : c.sets) {
      ScenarioOverride o;
      std::string error;
      ASSERT_TRUE(ParseOverride(text, &o, &error)) << error;
      overrides.push_back(o);
    }
    Scenario s;
    std::string error;
    ASSERT_TRUE(ReadScenario(kRunnable, "base.toml", &s, &error, overrides))
        << c.sets[0] << "\n -> " << error;
    c.check(s);
  }
}

TEST(ScenarioReader, SetMistakesNameTheArgument) {
  struct Case {
    const char *set;
    const char *message;
  };
  const Case cases[] = {
      {"plant.short_circuit_ratio=-3",
       "--set plant.short_circuit_ratio=-3: [plant]: short_circuit_ratio must be positive"},
      {"plant.grid_frequency=60",
       "--set plant.grid_frequency=60: grid_frequency 60 Hz: the controller is built for 50 Hz"},
      {"record.interval=70 us",
       "--set record.interval=70 us: interval: 70 us is not a whole number"},
      {"plant.scr=3", "--set: unknown key 'scr' in [plant]"},
      {"event.0.magnitud=0.3", "--set: unknown key 'magnitud' in [[event]] of kind voltage"},
      {"event.4.magnitude=0.3", "--set event.4.magnitude=0.3: 'event' has 1 elements"},
      // Indexes past the range of an unsigned 64-bit number are past the end too.
      {"event.18446744073709551616.start=1",
       "--set event.18446744073709551616.start=1: 'event' has 1 elements"},
      {"controller.parameters.99999999999999999999999=1", "'controller.parameters' has 20"},
      {"event.x=1", "--set event.x=1: 'event' is a list: give an index, such as event.0"},
      {"duration.x=1", "--set duration.x=1: 'duration' is a value, not a table"},
      {"plant.0=1", "--set plant.0=1: 'plant' is a table, not a list"},
      {"event.0.start=soon",
       "--set event.0.start=soon: start: 'soon' does not start with a number"},
      {"command.0.run=0", "no [[command]] sets run = 1"},
  };
  for (const Case &c : cases) {
    ScenarioOverride o;
    std::string error;
    ASSERT_TRUE(ParseOverride(c.set, &o, &error)) << error;
    Scenario s;
    EXPECT_FALSE(ReadScenario(kRunnable, "base.toml", &s, &error, {o})) << c.set;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.set << "\n -> " << error;
  }
  ScenarioOverride o;
  std::string error;
  EXPECT_FALSE(ParseOverride("plant.short_circuit_ratio", &o, &error));
  EXPECT_NE(error.find("expected KEY=VALUE"), std::string::npos) << error;
}

TEST(ScenarioReader, AFolderIsNamedAsAFolder) {
  Scenario s;
  std::string error;
  EXPECT_FALSE(LoadScenario(TARVELO_SIM_SCENARIO_DIR, &s, &error));
  EXPECT_NE(error.find("is a folder, not a scenario file"), std::string::npos) << error;
}

}  // namespace
}  // namespace tarvelo::sim

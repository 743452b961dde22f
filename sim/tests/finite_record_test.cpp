// A value that is not a finite number stops the run at its step, naming the
// time, the column and the cause; the record up to it is kept.
#include "run/finite_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "record/record_columns.h"
#include "run/scenario_session.h"
#include "scenario/scenario_reader.h"
#include "tarvelo/fault_bits.h"
#include "tarvelo/signals.h"

namespace tarvelo::sim {
namespace {

// The controller's stand-in: zero outputs, except one element set to
// `badValue` from step `badStep` on.
struct Script {
  long badStep = -1;
  int element = 0;
  double badValue = 0.0;
  long steps = 0;
};
Script script;
HostInstance *const kInstance = reinterpret_cast<HostInstance *>(0x5678);

int32_t ScriptInit(HostInstance **instance, int32_t, int32_t, int32_t, const double *,
                   const double *, const double *, int32_t, const uint32_t *, double, double) {
  *instance = kInstance;
  script.steps = 0;
  return 0;
}

int32_t ScriptStep(HostInstance *, int32_t, const double *, double *out, int32_t, uint32_t *,
                   double) {
  for (int k = 0; k < 22; ++k) out[k] = 0.0;
  if (script.badStep >= 0 && script.steps >= script.badStep) out[script.element] = script.badValue;
  ++script.steps;
  return 0;
}

int32_t ScriptTerminate(HostInstance *) { return 0; }

constexpr ControllerEntryPoints kScripted{ScriptInit, ScriptStep, ScriptTerminate};

constexpr const char *kScenario =
    "name = \"finite\"\nduration = \"20 ms\"\n"
    "[[command]]\ntime = 0\nrun = 1\n";

TEST(FiniteRecord, ANonFiniteValueStopsTheRunAtItsStep) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    long badStep;  // 50 us steps; rows are taken every 4th (200 us)
    int element;
    double value;
    const char *time;   // as the message gives it
    const char *shown;  // the value as the message names it
  };
  const Case cases[] = {
      {200, 5, nan, "t = 0.010000 s", "NaN"},
      // Between two record rows: caught at its own step all the same.
      {201, 9, inf, "t = 0.010050 s", "+inf"},
      {3, 0, -inf, "t = 0.000150 s", "-inf"},
  };
  Scenario scenario;
  std::string error;
  ASSERT_TRUE(ReadScenario(kScenario, "finite.toml", &scenario, &error)) << error;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tarvelo-finite-" + std::to_string(getpid()));
  for (const Case &c : cases) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    script = Script{c.badStep, c.element, c.value, 0};
    SessionOptions options;
    options.folder = folder.string();
    SessionResult result;
    error.clear();
    EXPECT_FALSE(RunScenarioSession(scenario, kScripted, options, &result, &error));
    const std::string column =
        std::string("column 'out_") + kOutputSignals[c.element].name + "' is " + c.shown;
    EXPECT_NE(error.find(std::string("the run stopped at ") + c.time + ": " + column),
              std::string::npos)
        << error;
    EXPECT_NE(
        error.find("the controller wrote a non-finite OutputVector " + std::to_string(c.element)),
        std::string::npos)
        << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // The steps are not run past it, and the record before it is kept whole.
    EXPECT_EQ(script.steps, c.badStep + 1);
    EXPECT_NE(error.find("kept in " + result.recordPath), std::string::npos) << error;
    std::ifstream in(result.recordPath);
    const std::string csv{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    long lines = 0;
    for (char ch : csv) lines += ch == '\n';
    EXPECT_EQ(lines, 1 + (c.badStep + 3) / 4) << c.time;  // header and each row before it
    const std::string rows = csv.substr(csv.find('\n') + 1);
    EXPECT_EQ(rows.find("nan"), std::string::npos);
    EXPECT_EQ(rows.find("inf"), std::string::npos);
  }
  std::filesystem::remove_all(folder);
  // A run whose values stay finite runs to its end.
  script = Script{};
  SessionOptions options;
  options.csv = false;
  SessionResult result;
  EXPECT_TRUE(RunScenarioSession(scenario, kScripted, options, &result, &error)) << error;
  EXPECT_EQ(script.steps, 400);
}

TEST(FiniteRecord, TheColumnAndTheCauseAreNamed) {
  StepRecord step;
  NonFiniteValue found;
  EXPECT_TRUE(RecordIsFinite(step, true, &found));
  step.plant.converterCurrent[1] = std::numeric_limits<double>::infinity();
  ASSERT_FALSE(RecordIsFinite(step, false, &found));
  EXPECT_EQ(found.column, "converter_current_b");
  EXPECT_NE(found.cause.find("the plant model's state is no longer finite"), std::string::npos);
  // A fault word beyond int's range has none of the table's bits.
  step = StepRecord{};
  step.outputs[7] = 1e300;
  EXPECT_TRUE(RecordIsFinite(step, true, &found));
  for (const auto &bit : kFaultBits) EXPECT_EQ(FindRecordColumn(bit.column)->value(step), 0.0);
}

}  // namespace
}  // namespace tarvelo::sim

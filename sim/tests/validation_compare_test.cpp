// The comparison behind `tarvelo validate`: windows found from the voltage,
// the three error measures, the verdicts against tolerances (with what
// cannot be judged said so), and the tolerance file's refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "validation/recorded_setpoints.h"
#include "validation/validation_result.h"
#include "validation/validation_tolerances.h"
#include "validation/validation_windows.h"

namespace tarvelo::sim {
namespace {

constexpr double kStep = 1e-3;  // s: 20 samples a 50 Hz cycle

// 1 pu, then `depth` from sample `dip` to `clear` (-1: never), then 1 pu.
std::vector<double> Voltage(long size, long dip, long clear, double depth) {
  std::vector<double> v(static_cast<std::size_t>(size), 1.0);
  for (long n = dip; n >= 0 && n < size && (clear < 0 || n < clear); ++n)
    v[static_cast<std::size_t>(n)] = depth;
  return v;
}

std::string Names(const std::vector<ValidationWindow> &windows) {
  std::string text;
  for (const ValidationWindow &w : windows)
    text += w.name + "[" + std::to_string(w.from) + "," + std::to_string(w.to) + ") ";
  return text;
}

TEST(ValidationWindows, FoundFromTheVoltage) {
  struct Case {
    std::vector<double> voltage;
    const char *windows;
    const char *note;
  };
  WindowSettings s;
  s.faultTransient = 0.1;
  s.postFaultTransient = 0.2;
  const std::vector<Case> cases{
      {Voltage(1000, 300, 500, 0.5),
       "pre_fault[20,300) fault_transient[300,400) fault_steady[400,500) "
       "post_fault_transient[500,700) post_fault_steady[700,1000) ",
       ""},
      // A short dip: no quasi-steady part of the fault.
      {Voltage(1000, 300, 350, 0.2),
       "pre_fault[20,300) fault_transient[300,350) post_fault_transient[350,550) "
       "post_fault_steady[550,1000) ",
       ""},
      {Voltage(1000, 300, 500, 1.2),
       "pre_fault[20,300) fault_transient[300,400) fault_steady[400,500) "
       "post_fault_transient[500,700) post_fault_steady[700,1000) ",
       ""},
      {Voltage(1000, -1, -1, 1.0), "pre_fault[20,1000) ",
       "no fault found: the voltage stays within the band"},
      {Voltage(1000, 300, -1, 0.5),
       "pre_fault[20,300) fault_transient[300,400) fault_steady[400,1000) ",
       "the fault is not cleared within the record"},
      // A record that opens in the fault has no pre-fault window.
      {Voltage(1000, 0, 200, 0.5), "pre_fault[200,1000) ",
       "no fault found: the voltage stays within the band"},
  };
  for (const Case &c : cases) {
    std::string note;
    const std::vector<ValidationWindow> windows = FindWindows(c.voltage, kStep, 20, s, &note);
    EXPECT_EQ(Names(windows), c.windows);
    EXPECT_EQ(note, c.note);
  }
}

TEST(ValidationErrors, MeanAbsoluteAndMaximum) {
  const std::vector<double> measured{1.0, 1.0, 1.0, 1.0, 5.0};
  const std::vector<double> simulated{1.1, 0.7, 1.2, 1.0, -5.0};
  const ErrorMeasures e = MeasureErrors(simulated, measured, 0, 4);
  EXPECT_NEAR(e.me, 0.0, 1e-15);
  EXPECT_NEAR(e.mae, 0.15, 1e-15);
  EXPECT_NEAR(e.mxe, 0.3, 1e-15);
}

ValidationTolerances BuiltinTolerances() {
  ValidationTolerances t;
  std::string error;
  EXPECT_TRUE(ParseTolerances(BuiltinTolerancesText(), "built-in", &t, &error)) << error;
  return t;
}

QuantitySeries Series(const std::vector<double> &voltage, double reactiveCurrent) {
  QuantitySeries s;
  s.step = kStep;
  s.voltage = voltage;
  for (auto &values : s.values) values.assign(voltage.size(), 0.0);
  for (std::size_t n = 0; n < voltage.size(); ++n)
    s.values[3][n] = voltage[n] < 0.9 ? reactiveCurrent : 0.0;
  return s;
}

TEST(ValidationVerdict, FailsWhereTheModelDiffersAndSaysWhatWasNotJudged) {
  const ValidationTolerances t = BuiltinTolerances();
  const std::vector<double> v = Voltage(2000, 500, 900, 0.5);
  const ValidationResult same = CompareSeries(Series(v, 1.0), Series(v, 1.0), t, 50.0);
  EXPECT_EQ(same.overall, Verdict::PASS);
  // MXE is not judged in a transient window.
  EXPECT_EQ(same.windows[1].quantities[3].verdicts[2], Verdict::NOT_JUDGED);

  const ValidationResult wrong = CompareSeries(Series(v, 1.0), Series(v, 0.5), t, 50.0);
  EXPECT_EQ(wrong.overall, Verdict::FAIL);
  const std::vector<std::string> failures = FailureLines(wrong, t);
  ASSERT_FALSE(failures.empty());
  for (const std::string &line : failures) {
    EXPECT_EQ(line.rfind("fault_", 0), 0u) << line;  // fault windows only
    EXPECT_NE(line.find("reactive_current"), std::string::npos) << line;
  }
  const std::string table = FormatValidationTable(wrong, t);
  EXPECT_NE(table.find("verdict: FAIL"), std::string::npos);
  EXPECT_NE(ValidationJson(wrong, t, "r.cfg").find("\"mae_verdict\": \"FAIL\""), std::string::npos);
}

// The dip carries `negativeVoltage` of negative sequence and, in the
// measured series, `negativeCurrent` of negative-sequence reactive current.
QuantitySeries Unbalanced(const std::vector<double> &voltage, double negativeVoltage,
                          double negativeCurrent) {
  QuantitySeries s = Series(voltage, 1.0);
  s.negativeVoltage.assign(voltage.size(), 0.0);
  for (std::size_t n = 0; n < voltage.size(); ++n) {
    if (voltage[n] >= 0.9) continue;
    s.negativeVoltage[n] = negativeVoltage;
    s.values[5][n] = negativeCurrent;
  }
  return s;
}

TEST(ValidationVerdict, NegativeSequenceComparedOnlyForAnUnbalancedRecord) {
  const ValidationTolerances t = BuiltinTolerances();
  const std::vector<double> v = Voltage(2000, 500, 900, 0.6);
  struct Case {
    double negativeVoltage;  // pu in the dip, measured
    Verdict overall;
    bool compared;
  };
  // The model gives no negative-sequence current where the record has 0.3 pu.
  for (const Case &c : {Case{0.2, Verdict::FAIL, true}, Case{0.03, Verdict::FAIL, true},
                        Case{0.029, Verdict::PASS, false}}) {
    SCOPED_TRACE(c.negativeVoltage);
    const ValidationResult r = CompareSeries(Unbalanced(v, c.negativeVoltage, 0.3),
                                             Unbalanced(v, c.negativeVoltage, 0.0), t, 50.0);
    EXPECT_EQ(r.unbalanced, c.compared);
    EXPECT_EQ(r.overall, c.overall);
    const std::string table = FormatValidationTable(r, t);
    const std::string json = ValidationJson(r, t, "r.cfg");
    EXPECT_EQ(table.find("negative_reactive_current") != std::string::npos, c.compared) << table;
    EXPECT_EQ(json.find("\"negative_active_current\"") != std::string::npos, c.compared);
    EXPECT_NE(json.find(c.compared ? "\"unbalanced\": true" : "\"unbalanced\": false"),
              std::string::npos);
    for (const std::string &line : FailureLines(r, t)) {
      EXPECT_EQ(line.rfind("fault_", 0), 0u) << line;
      EXPECT_NE(line.find("negative_reactive_current"), std::string::npos) << line;
    }
  }
}

TEST(ValidationVerdict, TooShortARecordIsNotAssessable) {
  const ValidationTolerances t = BuiltinTolerances();
  const std::vector<double> v = Voltage(30, -1, -1, 1.0);  // 10 samples after the first cycle
  const ValidationResult r = CompareSeries(Series(v, 0.0), Series(v, 0.0), t, 50.0);
  EXPECT_EQ(r.overall, Verdict::NOT_ASSESSABLE);
  ASSERT_EQ(r.windows.size(), 1u);
  EXPECT_EQ(r.windows[0].quantities[0].verdicts[0], Verdict::NOT_ASSESSABLE);
  EXPECT_NE(FormatValidationTable(r, t).find("verdict: not assessable"), std::string::npos);
}

TEST(ValidationTolerances, RefusesWhatItCannotUse) {
  const std::string good =
      "source = \"test\"\n"
      "[steady]\nactive_power = { me = 0.1 }\n"
      "[transient]\nreactive_current = { mae = 0.2 }\n";
  ValidationTolerances t;
  std::string error;
  ASSERT_TRUE(ParseTolerances(good, "t.toml", &t, &error)) << error;
  EXPECT_DOUBLE_EQ(t.steady[0].me, 0.1);
  EXPECT_LT(t.steady[0].mae, 0.0);  // not judged
  EXPECT_DOUBLE_EQ(t.transient[3].mae, 0.2);
  struct Case {
    std::string text;
    const char *message;
  };
  const std::vector<Case> cases{
      {"[steady]\n[transient]\n", "t.toml: no 'source'"},
      {"source = \"x\"\n[steady]\nvoltage = { me = 0.1 }\n[transient]\n",
       "t.toml:3: unknown quantity 'voltage'"},
      {"source = \"x\"\n[steady]\nactive_power = { me = -0.1 }\n[transient]\n",
       "t.toml:3: 'me' must be a number of pu"},
      {"source = \"x\"\n[steady]\nactive_power = { rmse = 0.1 }\n[transient]\n",
       "unknown error measure 'rmse'"},
      {"source = \"x\"\n[steady]\n", "t.toml: no [transient] table"},
      {"source = \"x\"\ndip_threshold = 1.2\n[steady]\n[transient]\n",
       "dip_threshold must be below 1 pu"},
      {"source = \"x\"\n[steady\n", "t.toml:2:"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(ParseTolerances(c.text, "t.toml", &t, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace tarvelo::sim

namespace tarvelo::sim {
namespace {

TEST(RecordedSetpoints, BecomeCommandsAfterTheLeadIn) {
  Recording r;
  r.path = "bench.csv";
  r.time = {0.0, 0.1, 0.2, 0.3};
  r.analog.push_back({"p_ref", "", "pu", {0.5, 0.5004, 0.8, 0.8}});
  r.analog.push_back({"v_a", "", "V", {1.0, 1.0, 1.0, 1.0}});
  Scenario s;
  CommandPoint start;
  start.run = 1.0;
  start.activePower = 1.0;
  s.commands = {start};
  std::string error;
  ASSERT_TRUE(AddRecordedSetpoints(r, "p_ref", "", 7.5, &s, &error)) << error;
  EXPECT_DOUBLE_EQ(CommandsAt(s, 7.0).activePower, 1.0);  // the scenario's, in the lead-in
  EXPECT_DOUBLE_EQ(CommandsAt(s, 7.55).activePower, 0.5);
  EXPECT_DOUBLE_EQ(CommandsAt(s, 7.75).activePower, 0.8);
  EXPECT_DOUBLE_EQ(CommandsAt(s, 7.75).run, 1.0);
  EXPECT_EQ(s.commands.size(), 3u);  // the 0.4 mpu step is below the resolution

  EXPECT_FALSE(AddRecordedSetpoints(r, "v_a", "", 7.5, &s, &error));
  EXPECT_NE(error.find("set-point channel 'v_a' is in 'V'"), std::string::npos) << error;
  EXPECT_FALSE(AddRecordedSetpoints(r, "", "q_ref", 7.5, &s, &error));
  EXPECT_NE(error.find("bench.csv: no set-point channel 'q_ref'"), std::string::npos) << error;
}

}  // namespace
}  // namespace tarvelo::sim

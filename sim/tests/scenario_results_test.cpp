// The report's view of a run: which deviations were tested and where they
// lie in each grid code's zones, the ride-through criteria a selected code
// adds, the criteria it fills in, and the scenario's results entry.
#include "report/scenario_results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gridcode/grid_code_reader.h"

namespace tarvelo::sim {
namespace {

GridCode Code(const char *file) {
  GridCode code;
  std::string error;
  EXPECT_TRUE(ReadGridCodeFile(std::string(TARVELO_GRIDCODE_DIR) + "/" + file, &code, &error))
      << error;
  return code;
}

GridEvent Event(GridEventKind kind, double start, double duration, double magnitude,
                double to = 1.0) {
  GridEvent e;
  e.kind = kind;
  e.start = start;
  e.duration = duration;
  e.magnitude = magnitude;
  e.to = to;
  return e;
}

struct Fixture {
  Scenario scenario;
  RunSummary summary;
  std::vector<GridCode> codes{Code("ieee1547_2018_cat2.toml"), Code("entsoe_rfg_ppm.toml")};
  // The summary gives the positive sequence only: the codes judge it here.
  Fixture() {
    for (auto &c : codes) c.voltageMeasure = VoltageMeasure::POSITIVE_SEQUENCE;
    scenario.name = "mixed";
    scenario.duration = 20.0;
    scenario.events = {
        Event(GridEventKind::VOLTAGE, 2.0, 0.32, 0.45),
        // A chain: a deep dip, then a partial recovery, then back to 1 pu.
        Event(GridEventKind::VOLTAGE, 5.0, 0.15, 0.05),
        Event(GridEventKind::VOLTAGE, 5.15, 1.35, 0.85),
        Event(GridEventKind::VOLTAGE, 6.5, 1.0, 1.0),
        Event(GridEventKind::VOLTAGE_RAMP, 8.0, 1.0, 1.0),
        Event(GridEventKind::FREQUENCY_STEP, 10.0, 2.0, 1.0, 51.5),
        Event(GridEventKind::FREQUENCY_RAMP, 14.0, 1.0, 1.0, 47.5),
        Event(GridEventKind::VOLTAGE, 30.0, 1.0, 0.5),  // after the run's end
    };
    scenario.events[4].hold = 0.5;
    scenario.events[6].hold = 2.0;
    for (const auto &e : scenario.events) {
      DisturbanceFigures d;
      d.start = e.start;
      d.label = "event at " + std::to_string(e.start);
      d.minVoltagePosPu = e.kind == GridEventKind::VOLTAGE ? e.magnitude + 0.02 : 1.0;
      d.maxVoltagePosPu = 1.0;
      summary.disturbances.push_back(d);
    }
  }
};

TEST(TestedPoints, OnePerConstantDeviationWithItsChainsDuration) {
  Fixture f;
  const auto points = TestedPoints(f.scenario, f.summary, f.codes, nullptr);
  ASSERT_EQ(points.size(), 5u);
  // The measured voltage, not the applied one.
  EXPECT_FALSE(points[0].frequency);
  EXPECT_DOUBLE_EQ(points[0].value, 0.47);
  EXPECT_DOUBLE_EQ(points[0].applied, 0.45);
  EXPECT_DOUBLE_EQ(points[0].duration, 0.32);
  // The recovery's duration counts from the chain's start.
  EXPECT_DOUBLE_EQ(points[2].value, 0.87);
  EXPECT_NEAR(points[2].duration, 1.5, 1e-12);
  EXPECT_DOUBLE_EQ(points[2].start, 5.0);
  // Frequency: the step, and the ramp's end value for as long as it is held.
  EXPECT_TRUE(points[3].frequency);
  EXPECT_DOUBLE_EQ(points[3].value, 51.5);
  EXPECT_DOUBLE_EQ(points[3].duration, 2.0);
  EXPECT_DOUBLE_EQ(points[4].value, 47.5);
  EXPECT_DOUBLE_EQ(points[4].start, 15.0);
  EXPECT_DOUBLE_EQ(points[4].duration, 2.0);
  // Zones: both codes for voltage; only the 50 Hz code for frequency.
  ASSERT_EQ(points[0].zones.size(), 2u);
  EXPECT_EQ(points[0].zones[0].first, "ieee1547_2018_cat2");
  EXPECT_EQ(points[0].zones[0].second, EnvelopeZone::MUST_STAY_CONNECTED);
  ASSERT_EQ(points[3].zones.size(), 1u);
  EXPECT_EQ(points[3].zones[0].first, "entsoe_rfg_ppm");
  EXPECT_EQ(points[3].zones[0].second, EnvelopeZone::MUST_STAY_CONNECTED);
  // 0.07 pu for 150 ms lies below 1547's 0.30 pu: may trip there; inside the European profile.
  EXPECT_EQ(points[1].zones[0].second, EnvelopeZone::MAY_TRIP);
  EXPECT_EQ(points[1].zones[1].second, EnvelopeZone::MUST_STAY_CONNECTED);
}

TEST(CodeVerdicts, ATripInsideARideThroughZoneIsNotCompliantAndCounted) {
  Fixture f;
  f.summary.firstFaultTime = 2.1;  // inside the 0.45 pu dip (0.47 pu measured)
  const auto points = TestedPoints(f.scenario, f.summary, f.codes, nullptr);
  const PointVerdict &first = points[0].verdicts[0].second;
  EXPECT_EQ(first.verdict, Verdict::NOT_COMPLIANT) << first.reason;
  EXPECT_NE(first.zone.find("permissive operation for 320 ms"), std::string::npos) << first.zone;
  EXPECT_NE(first.reason.find("tripped at 2.100 s"), std::string::npos) << first.reason;
  const auto verdicts = CodeVerdicts(f.scenario, f.summary, points, f.codes);
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_EQ(verdicts[0].verdict, Verdict::NOT_COMPLIANT);
  EXPECT_EQ(verdicts[0].counts[static_cast<int>(Verdict::NOT_APPLICABLE)], 2);  // 50 Hz points
  EXPECT_FALSE(verdicts[0].findings.empty());
  EXPECT_TRUE(verdicts[1].criteria.empty());  // tripped: no response to judge
  // A code judging a measure the summary lacks: not assessable, never a pass.
  f.codes[0].voltageMeasure = VoltageMeasure::PHASE_TO_GROUND;
  f.summary.firstFaultTime = kNotSeen;
  const auto unmeasured = TestedPoints(f.scenario, f.summary, f.codes, nullptr);
  EXPECT_EQ(unmeasured[0].verdicts[0].second.verdict, Verdict::NOT_ASSESSABLE);
  EXPECT_NE(unmeasured[0].verdicts[0].second.reason.find("not measured"), std::string::npos);
  EXPECT_EQ(CodeVerdicts(f.scenario, f.summary, unmeasured, f.codes)[0].verdict,
            Verdict::NOT_ASSESSABLE);
}

TEST(ApplyGridCodeCriteria, FillsOnlyWhatTheScenarioLeavesOut) {
  const std::vector<GridCode> codes{Code("entsoe_rfg_ppm.toml")};
  CheckCriteria own;
  own.reactiveCurrentRiseTime = 0.020;
  ApplyGridCodeCriteria(codes, &own);
  EXPECT_DOUBLE_EQ(own.reactiveCurrentRiseTime, 0.020);
  EXPECT_DOUBLE_EQ(own.reactiveCurrentSettlingTime, 0.060);
  EXPECT_DOUBLE_EQ(own.activePowerRecovery90, 1.0);
  CheckCriteria none;
  none.reactiveCurrentSettlingBand = 0.3;
  ApplyGridCodeCriteria(codes, &none);
  EXPECT_DOUBLE_EQ(none.reactiveCurrentRiseTime, 0.030);
  EXPECT_DOUBLE_EQ(none.reactiveCurrentSettlingBand, 0.1);  // came with its criterion
  CheckCriteria trip;
  trip.tripFaultWord = 16;
  ApplyGridCodeCriteria(codes, &trip);
  EXPECT_LT(trip.activePowerRecovery90, 0.0);
}

TEST(ScenarioResultJson, CarriesVerdictCriteriaPointsAndNoNaN) {
  Fixture f;
  f.scenario.check.expectedFailure = "a \"quoted\" reason";
  ScenarioResultFacts facts;
  facts.scenario = &f.scenario;
  facts.summary = &f.summary;
  facts.outcome = "XFAIL";
  facts.criteria.push_back({"rise", false, "never"});
  facts.criteria.back().value = std::nan("");
  facts.criteria.back().limit = 30.0;
  facts.criteria.back().unit = "ms";
  facts.criteria.push_back({"angle", true, "no voltage angle"});
  facts.criteria.back().assessable = false;
  facts.points = TestedPoints(f.scenario, f.summary, f.codes, nullptr);
  const std::string json = ScenarioResultJson(facts);
  // Not judged is never a pass.
  EXPECT_NE(json.find("{\"name\":\"angle\",\"passed\":false,\"detail\":\"not assessable: no "
                      "voltage angle\",\"assessable\":false}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"outcome\":\"XFAIL\""), std::string::npos);
  EXPECT_NE(json.find("\"expected_failure\":\"a \\\"quoted\\\" reason\""), std::string::npos);
  EXPECT_NE(json.find("{\"name\":\"rise\",\"passed\":false,\"detail\":\"never\",\"value\":null,"
                      "\"limit\":30,\"unit\":\"ms\"}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"zones\":{\"ieee1547_2018_cat2\":\"must stay connected\""),
            std::string::npos);
  EXPECT_NE(json.find("\"verdicts\":{\"ieee1547_2018_cat2\":{\"verdict\":\"compliant\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"code_verdicts\":{}"), std::string::npos);
  EXPECT_EQ(json.find("target_pu"), std::string::npos);  // absent until given
  EXPECT_EQ(json.find("nan"), std::string::npos);
  EXPECT_NE(json.find("\"trip\":null"), std::string::npos);
}

}  // namespace
}  // namespace tarvelo::sim

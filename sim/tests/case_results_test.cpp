// A study case's results: criteria carry the value, limit and unit the
// criterion states, event criteria are named by the event's place in time,
// and every value that is not a finite number is written as null.
#include "report/case_results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tarvelo::sim {
namespace {

StudyCase OneDip() {
  StudyCase run;
  DisturbanceFigures dip;
  dip.label = "sag to 0.3 pu on abc";
  dip.minVoltagePosPu = 0.31;
  dip.maxVoltagePosPu = 1.01;
  dip.endsChain = true;
  dip.preActivePower = 1700.0;  // kW: production the dip interrupted
  dip.recoveryTime = kNotSeen;  // never back within the band
  dip.activePowerRecovery90 = 0.25;
  run.summary.disturbances.push_back(dip);
  CriterionResult rise("reactive current rise time in sag to 0.3 pu on abc", false,
                       "42 ms > 30 ms");
  rise.value = 42.0;
  rise.limit = 30.0;
  rise.unit = "ms";
  run.criteria.push_back(rise);
  CriterionResult end("connected in state 8 at the end", true, "inferred state 8");
  run.criteria.push_back(end);
  CriterionResult unjudged(
      "reactive power against the controller's reference in sag to 0.3 pu on abc", true,
      "no voltage angle");
  unjudged.assessable = false;
  run.criteria.push_back(unjudged);
  return run;
}

TEST(CaseResults, CriteriaCarryTheirOwnValueLimitAndUnit) {
  Scenario scenario;
  scenario.name = "dip \"deep\"";
  scenario.duration = 13.5;
  const std::string json = CaseResultsJson(scenario, OneDip());
  EXPECT_NE(json.find("{\"name\": \"reactive current rise time in event 1\", \"passed\": false, "
                      "\"assessable\": true, \"value\": 42, \"limit\": 30, \"unit\": \"ms\", "
                      "\"detail\": \"42 ms > 30 ms\"}"),
            std::string::npos)
      << json;
  // No number: null, never a made-up value in other units.
  EXPECT_NE(json.find("{\"name\": \"connected in state 8 at the end\", \"passed\": true, "
                      "\"assessable\": true, \"value\": null, \"limit\": null, \"unit\": \"\""),
            std::string::npos)
      << json;
  // Not assessable is never a pass.
  EXPECT_NE(json.find("\"name\": \"reactive power against the controller's reference in event 1\", "
                      "\"passed\": false, \"assessable\": false"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"scenario\": \"dip \\\"deep\\\"\", \"duration\": 13.5"), std::string::npos)
      << json;
}

TEST(CaseResults, KpisWithoutValueAreNullAndUnrecoveredIsCounted) {
  const auto kpis = CaseKpis(OneDip());
  auto value = [&](const std::string &name) {
    for (const auto &k : kpis)
      if (name == k.name) return k.value;
    ADD_FAILURE() << "no KPI " << name;
    return 0.0;
  };
  EXPECT_TRUE(std::isnan(value("active_power_recovery_time")));
  EXPECT_EQ(value("active_power_unrecovered"), 1.0);
  EXPECT_EQ(value("active_power_recovery_90"), 0.25);
  EXPECT_EQ(value("min_poc_voltage"), 0.31);
  EXPECT_TRUE(std::isnan(value("trip_time")));  // no trip
  Scenario scenario;
  const std::string json = CaseResultsJson(scenario, OneDip());
  EXPECT_NE(json.find("[\"active_power_recovery_time\", \"s\", null]"), std::string::npos) << json;
  EXPECT_EQ(json.find("Infinity"), std::string::npos) << json;
  EXPECT_EQ(json.find("nan"), std::string::npos) << json;
}

}  // namespace
}  // namespace tarvelo::sim

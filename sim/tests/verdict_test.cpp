// One verdict per grid code: a measured deviation and the measured trip
// time against each kind of zone the codes define, judged on the voltage
// each code names.
#include "gridcode/verdict.h"

#include <gtest/gtest.h>

#include <string>

#include "gridcode/grid_code_reader.h"

namespace tarvelo::sim {
namespace {

GridCode Shipped(const std::string &file) {
  GridCode code;
  std::string error;
  EXPECT_TRUE(ReadGridCodeFile(std::string(TARVELO_GRIDCODE_DIR) + "/" + file, &code, &error))
      << error;
  return code;
}

// A code of our own with a momentary-cessation zone, which no shipped
// code has.
GridCode MomentaryCessation() {
  GridCode code;
  std::string error;
  EXPECT_TRUE(ReadGridCode(
      "edition = \"X 1\"\nsource = \"entered by hand\"\n[voltage]\nzones = [\n"
      "  {kind = \"momentary_cessation\", from = 0.0, to = 0.5, time = \"1 s\", table = \"T1\"},\n"
      "  {kind = \"continuous\", from = 0.5, to = 1.1},\n]\n",
      "mc.toml", &code, &error))
      << error;
  return code;
}

constexpr double kNoTrip = -1.0;

struct Case {
  const char *code;  // file, or "mc" for the fixture
  bool frequency;
  double positive, phase, line;  // the measures, NaN where not measured
  double duration;               // s, from the start at 5 s
  double trip;                   // s after the start, or kNoTrip
  Verdict verdict;
  const char *zone;  // part of the code's words for the zone
};

TEST(JudgePoint, EveryZoneKindWithAndWithoutATrip) {
  const double nan = kNotMeasured;
  const Case cases[] = {
      // IEEE 1547-2018 category II, judged on the lowest (highest) phase voltage.
      // Must trip: 1.25 pu for 2 s must be cleared within 160 ms (OV2).
      {"ieee1547_2018_cat2.toml", false, 1.22, 1.25, 1.24, 2.0, kNoTrip, Verdict::NOT_COMPLIANT,
       "must trip within 160 ms"},
      {"ieee1547_2018_cat2.toml", false, 1.22, 1.25, 1.24, 2.0, 1.0, Verdict::NOT_COMPLIANT,
       "must trip within 160 ms"},
      {"ieee1547_2018_cat2.toml", false, 1.22, 1.25, 1.24, 2.0, 0.1, Verdict::COMPLIANT,
       "must trip within 160 ms"},
      // Mandatory operation: 0.80 pu rides through 4.3 s on the slope.
      {"ieee1547_2018_cat2.toml", false, 0.85, 0.80, 0.82, 4.0, kNoTrip, Verdict::COMPLIANT,
       "mandatory operation"},
      {"ieee1547_2018_cat2.toml", false, 0.85, 0.80, 0.82, 4.0, 2.0, Verdict::NOT_COMPLIANT,
       "mandatory operation"},
      // Judged on the phase voltage: 0.60 pu is permissive although the
      // positive sequence reads 0.70 pu.
      {"ieee1547_2018_cat2.toml", false, 0.70, 0.60, 0.65, 0.3, 0.2, Verdict::NOT_COMPLIANT,
       "permissive operation for 320 ms"},
      {"ieee1547_2018_cat2.toml", false, 0.70, 0.60, 0.65, 0.3, kNoTrip, Verdict::COMPLIANT,
       "permissive operation for 320 ms"},
      // Continuous operation.
      {"ieee1547_2018_cat2.toml", false, 0.95, 0.93, 0.94, 20.0, kNoTrip, Verdict::COMPLIANT,
       "continuous operation"},
      // May trip: below 0.30 pu for 100 ms (the UV2 clearing time not yet reached).
      {"ieee1547_2018_cat2.toml", false, 0.3, 0.25, 0.28, 0.1, 0.05, Verdict::COMPLIANT,
       "may trip"},
      // Beyond the permissive time and into UV1: trip by 10 s.
      {"ieee1547_2018_cat2.toml", false, 0.62, 0.60, 0.61, 12.0, 11.0, Verdict::NOT_COMPLIANT,
       "must trip within 10 s"},
      {"ieee1547_2018_cat2.toml", false, 0.62, 0.60, 0.61, 12.0, 5.0, Verdict::COMPLIANT,
       "must trip within 10 s"},
      // A 60 Hz table and a 50 Hz machine.
      {"ieee1547_2018_cat2.toml", true, 47.5, nan, nan, 10.0, kNoTrip, Verdict::NOT_APPLICABLE, ""},
      // The measure the code names was not taken.
      {"ieee1547_2018_cat2.toml", false, 0.5, nan, 0.5, 0.2, kNoTrip, Verdict::NOT_ASSESSABLE, ""},
      // NERC PRC-024-3: the no-trip zone on the positive sequence.
      {"nerc_prc024_3.toml", false, 0.5, 0.2, 0.3, 0.25, kNoTrip, Verdict::COMPLIANT,
       "no-trip zone"},
      {"nerc_prc024_3.toml", false, 0.5, 0.2, 0.3, 0.25, 0.2, Verdict::NOT_COMPLIANT,
       "no-trip zone"},
      // The European profile on the lowest line voltage: remain connected.
      {"entsoe_rfg_ppm.toml", false, 0.45, 0.35, 0.30, 0.1, 0.05, Verdict::NOT_COMPLIANT,
       "remain connected"},
      {"entsoe_rfg_ppm.toml", false, 0.45, 0.35, 0.30, 2.0, 1.5, Verdict::COMPLIANT, "may trip"},
      // No over-voltage zone in the regulation.
      {"entsoe_rfg_ppm.toml", false, 1.2, 1.2, 1.2, 1.0, kNoTrip, Verdict::NOT_APPLICABLE, ""},
      // The Continental Europe frequency range, 50 Hz like the machine.
      {"entsoe_rfg_ppm.toml", true, 47.5, nan, nan, 10.0, 4.0, Verdict::NOT_COMPLIANT,
       "mandatory operation for 1.8e+03 s"},
      // Momentary cessation: stay connected for 1 s, current optional.
      {"mc", false, 0.3, nan, nan, 0.5, kNoTrip, Verdict::COMPLIANT, "momentary cessation"},
      {"mc", false, 0.3, nan, nan, 0.5, 0.3, Verdict::NOT_COMPLIANT, "momentary cessation"},
  };
  for (const Case &c : cases) {
    const GridCode code = std::string(c.code) == "mc" ? MomentaryCessation() : Shipped(c.code);
    MeasuredDeviation d;
    d.frequency = c.frequency;
    d.positiveSequence = c.positive;
    d.phaseToGround = c.phase;
    d.phaseToPhase = c.line;
    d.start = 5.0;
    d.duration = c.duration;
    d.end = 5.0 + c.duration;
    d.machineFrequency = 50.0;
    const PointVerdict v = JudgePoint(code, d, c.trip < 0.0 ? -1.0 : 5.0 + c.trip);
    const std::string what = std::string(c.code) + ": " + std::to_string(c.phase) + " pu / " +
                             std::to_string(c.positive) + " for " + std::to_string(c.duration) +
                             " s, trip " + std::to_string(c.trip) + ": " + v.zone + ": " + v.reason;
    EXPECT_STREQ(VerdictName(v.verdict), VerdictName(c.verdict)) << what;
    EXPECT_NE(v.zone.find(c.zone), std::string::npos) << what;
    EXPECT_FALSE(v.reason.empty()) << what;
  }
}

TEST(CombineVerdicts, TheWorstWinsAndNothingTestedIsNotApplicable) {
  using V = Verdict;
  EXPECT_EQ(CombineVerdicts({V::COMPLIANT, V::NOT_ASSESSABLE, V::NOT_COMPLIANT}), V::NOT_COMPLIANT);
  EXPECT_EQ(CombineVerdicts({V::COMPLIANT, V::NOT_ASSESSABLE}), V::NOT_ASSESSABLE);
  EXPECT_EQ(CombineVerdicts({V::NOT_APPLICABLE, V::COMPLIANT}), V::COMPLIANT);
  EXPECT_EQ(CombineVerdicts({V::NOT_APPLICABLE}), V::NOT_APPLICABLE);
  EXPECT_EQ(CombineVerdicts({}), V::NOT_APPLICABLE);
}

}  // namespace
}  // namespace tarvelo::sim

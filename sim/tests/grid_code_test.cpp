// Grid codes as data: the shipped files read, their envelopes place test
// points where the codes' tables do, and every mistake in a file is
// reported with its line and column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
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

TEST(GridCodeFiles, EveryShippedFileReadsAndNamesItsSource) {
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(TARVELO_GRIDCODE_DIR)) {
    if (entry.path().extension() != ".toml") continue;
    ++files;
    const GridCode code = Shipped(entry.path().filename().string());
    EXPECT_FALSE(code.edition.empty()) << entry.path();
    EXPECT_NE(code.source.find("check them against the official text"), std::string::npos)
        << entry.path();
    if (code.status == GridCodeStatus::TEMPLATE) {
      EXPECT_TRUE(code.voltage.Empty() && code.frequency.Empty()) << entry.path();
    } else {
      EXPECT_FALSE(code.voltage.low.empty()) << entry.path();
    }
  }
  EXPECT_GE(files, 4);
}

TEST(GridCodeFiles, ProfileBuildsTheLowCurve) {
  const GridCode code = Shipped("entsoe_rfg_ppm.toml");
  EXPECT_EQ(code.status, GridCodeStatus::EXAMPLE);
  EXPECT_EQ(code.nominalFrequency, 50.0);
  ASSERT_EQ(code.voltage.low.size(), 6u);
  EXPECT_DOUBLE_EQ(code.voltage.low[0].value, 0.05);
  EXPECT_DOUBLE_EQ(code.voltage.low[1].time, 0.15);
  EXPECT_DOUBLE_EQ(code.voltage.low[2].value, 0.15);
  EXPECT_DOUBLE_EQ(code.voltage.low[5].time, 3.0);
  EXPECT_DOUBLE_EQ(code.voltage.low[5].value, 0.85);
  ASSERT_FALSE(code.criteria.empty());
  const auto rise = std::find_if(code.criteria.begin(), code.criteria.end(), [](const auto &c) {
    return c.first == "reactive_current_rise_time";
  });
  ASSERT_NE(rise, code.criteria.end());
  EXPECT_DOUBLE_EQ(rise->second, 0.030);
}

struct PointCase {
  const char *file;
  bool frequency;
  double value, duration;
  EnvelopeZone zone;
};

TEST(GridCodeEnvelope, PointsFallInTheZonesOfTheTables) {
  const PointCase cases[] = {
      // IEEE 1547-2018 category II: the built-in ride-through points and
      // their neighbours across each step of the table.
      {"ieee1547_2018_cat2.toml", false, 0.30, 0.160, EnvelopeZone::MUST_STAY_CONNECTED},
      {"ieee1547_2018_cat2.toml", false, 0.29, 0.100, EnvelopeZone::MAY_TRIP},
      {"ieee1547_2018_cat2.toml", false, 0.30, 0.200,
       EnvelopeZone::MUST_TRIP},  // UV2 0.45 pu 0.16 s
      {"ieee1547_2018_cat2.toml", false, 0.45, 0.320, EnvelopeZone::MUST_STAY_CONNECTED},
      {"ieee1547_2018_cat2.toml", false, 0.45, 0.330, EnvelopeZone::MAY_TRIP},
      {"ieee1547_2018_cat2.toml", false, 0.65, 3.0, EnvelopeZone::MUST_STAY_CONNECTED},
      {"ieee1547_2018_cat2.toml", false, 0.80, 4.3,
       EnvelopeZone::MUST_STAY_CONNECTED},  // slope: 0.7995 pu
      {"ieee1547_2018_cat2.toml", false, 0.79, 4.3, EnvelopeZone::MAY_TRIP},
      {"ieee1547_2018_cat2.toml", false, 1.18, 0.2, EnvelopeZone::MUST_STAY_CONNECTED},
      {"ieee1547_2018_cat2.toml", false, 1.12, 1.0, EnvelopeZone::MUST_STAY_CONNECTED},
      {"ieee1547_2018_cat2.toml", false, 1.12, 1.1, EnvelopeZone::MAY_TRIP},
      {"ieee1547_2018_cat2.toml", false, 1.25, 0.2, EnvelopeZone::MUST_TRIP},
      {"ieee1547_2018_cat2.toml", true, 57.5, 200.0, EnvelopeZone::MUST_STAY_CONNECTED},
      // NERC PRC-024-3.
      {"nerc_prc024_3.toml", false, 0.0, 0.150, EnvelopeZone::MUST_STAY_CONNECTED},
      {"nerc_prc024_3.toml", false, 0.46, 0.300, EnvelopeZone::MUST_STAY_CONNECTED},
      {"nerc_prc024_3.toml", false, 0.44, 0.300, EnvelopeZone::MAY_TRIP},
      {"nerc_prc024_3.toml", false, 0.76, 3.0, EnvelopeZone::MUST_STAY_CONNECTED},
      {"nerc_prc024_3.toml", false, 1.17, 0.2, EnvelopeZone::MUST_STAY_CONNECTED},
      {"nerc_prc024_3.toml", true, 61.7, 8.0, EnvelopeZone::MUST_STAY_CONNECTED},
      {"nerc_prc024_3.toml", true, 61.7, 30.0, EnvelopeZone::MAY_TRIP},
      // The European profile's example set, and no over-voltage curve.
      {"entsoe_rfg_ppm.toml", false, 0.05, 0.150, EnvelopeZone::MUST_STAY_CONNECTED},
      {"entsoe_rfg_ppm.toml", false, 0.50, 1.0,
       EnvelopeZone::MUST_STAY_CONNECTED},  // ramp: 0.359 pu
      {"entsoe_rfg_ppm.toml", false, 0.30, 1.0, EnvelopeZone::MAY_TRIP},
      {"entsoe_rfg_ppm.toml", false, 1.20, 1.0, EnvelopeZone::NOT_COVERED},
      {"entsoe_rfg_ppm.toml", true, 47.5, 1800.0, EnvelopeZone::MUST_STAY_CONNECTED},
      {"entsoe_rfg_ppm.toml", true, 51.5, 1.0, EnvelopeZone::MUST_STAY_CONNECTED},
      {"entsoe_rfg_ppm.toml", true, 47.4, 1.0, EnvelopeZone::MAY_TRIP},
  };
  for (const auto &c : cases) {
    const GridCode code = Shipped(c.file);
    const Envelope &envelope = c.frequency ? code.frequency : code.voltage;
    const double nominal = c.frequency ? code.nominalFrequency : 1.0;
    EXPECT_EQ(EnvelopeZoneName(ClassifyPoint(envelope, nominal, c.value, c.duration)),
              std::string(EnvelopeZoneName(c.zone)))
        << c.file << ": " << c.value << " for " << c.duration << " s";
  }
}

TEST(GridCodeZones, BandsBuildTheCurvesOfTheTables) {
  const GridCode code = Shipped("ieee1547_2018_cat2.toml");
  const EnvelopeCurve low = {{0.0, 0.30},  {0.16, 0.30}, {0.16, 0.45}, {0.32, 0.45},
                             {0.32, 0.65}, {3.0, 0.65},  {5.0, 0.88}};
  const EnvelopeCurve tripHigh = {{0.0, 2.0}, {0.16, 2.0}, {0.16, 1.20}, {2.0, 1.20}, {2.0, 1.10}};
  auto same = [](const EnvelopeCurve &a, const EnvelopeCurve &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (std::fabs(a[k].time - b[k].time) > 1e-12 || std::fabs(a[k].value - b[k].value) > 1e-12)
        return false;
    }
    return true;
  };
  EXPECT_TRUE(same(code.voltage.low, low));
  EXPECT_TRUE(same(code.voltage.tripHigh, tripHigh));
  EXPECT_EQ(code.voltageMeasure, VoltageMeasure::PHASE_TO_GROUND);
  // 0.45 to 0.65 pu is permissive operation in category II, not mandatory.
  const ZoneBand *band = BandHolding(code.voltage, 1.0, 0.5, true);
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->kind, ZoneKind::PERMISSIVE);
  EXPECT_EQ(BandHolding(code.voltage, 1.0, 0.7, true)->kind, ZoneKind::MANDATORY);
  EXPECT_EQ(Shipped("entsoe_rfg_ppm.toml").voltageMeasure, VoltageMeasure::PHASE_TO_PHASE);
}

TEST(GridCodeEnvelope, TimeACurveShutsOutAValue) {
  const EnvelopeCurve curve = {{0.0, 0.2}, {1.0, 0.2}, {1.0, 0.5}, {3.0, 0.9}};
  EXPECT_DOUBLE_EQ(TimeCurveShutsOut(curve, 0.1, true), 0.0);
  EXPECT_DOUBLE_EQ(TimeCurveShutsOut(curve, 0.3, true), 1.0);  // the step
  EXPECT_DOUBLE_EQ(TimeCurveShutsOut(curve, 0.7, true), 2.0);  // halfway up the ramp
  EXPECT_TRUE(std::isinf(TimeCurveShutsOut(curve, 0.95, true)));
  EXPECT_DOUBLE_EQ(TimeCurveShutsOut(curve, 0.3, false), 0.0);  // a high curve below it
}

TEST(GridCodeEnvelope, BoundaryStopsAtTheDeviationsEnd) {
  const EnvelopeCurve curve = {{0.0, 0.2}, {1.0, 0.2}, {1.0, 0.5}, {3.0, 0.9}};
  EXPECT_DOUBLE_EQ(BoundaryOver(curve, 1.0, true), 0.2);   // the step at 1 s comes after
  EXPECT_DOUBLE_EQ(BoundaryOver(curve, 2.0, true), 0.7);   // halfway up the ramp
  EXPECT_DOUBLE_EQ(BoundaryOver(curve, 10.0, true), 0.9);  // the last value holds
  EXPECT_DOUBLE_EQ(BoundaryOver(curve, 0.0, true), 0.2);
  EXPECT_DOUBLE_EQ(BoundaryOver(curve, 6.15 - 5.15, true),
                   0.2);  // 1.0000000000000009 s: the step is at its end
  EXPECT_DOUBLE_EQ(BoundaryOver(curve, 2.0, false), 0.2);
}

struct ErrorCase {
  const char *text;
  const char *message;  // a line of the error, with line and column
};

constexpr const char *kHead = "edition = \"X 1\"\nsource = \"entered by hand\"\n";

TEST(GridCodeReader, MistakesAreReportedWithLineAndColumn) {
  const ErrorCase cases[] = {
      {"colour = 1\n[voltage]\nlow = [[0, 0.3]]\n",
       "t.toml:3:1: unknown key 'colour' in the grid code"},
      {"[voltage]\nlow = [[\"10 ms\", 0.3]]\n",
       "t.toml:4:9: voltage.low corner 1: the first corner must be at time 0"},
      {"[voltage]\nlow = [[0, 0.3], [\"2 s\", 0.4], [\"1 s\", 0.5]]\n",
       "t.toml:4:33: voltage.low corner 3: times must not fall (1 s after 2 s)"},
      {"[voltage]\nlow = [[0, \"0.3 Hz\"]]\n", "t.toml:4:12: voltage.low corner 1 value:"},
      {"[voltage]\nlow = [[0, 3.0]]\n",
       "t.toml:4:12: voltage.low corner 1: value 3 pu outside 0 to 2 pu"},
      {"[voltage]\nlow = [0.3]\n", "t.toml:4:8: voltage.low corner 1: expected [time, value]"},
      {"[frequency]\nhigh = [[0, \"52 Hz\"]]\nlower = []\n",
       "t.toml:5:1: unknown key 'lower' in [frequency]"},
      {"status = \"draft\"\n[voltage]\nlow = [[0, 0.3]]\n", "t.toml:3:10: status: expected"},
      {"nominal_frequency = \"55 Hz\"\n[voltage]\nlow = [[0, 0.3]]\n",
       "t.toml:3:21: nominal_frequency: expected 50 Hz or 60 Hz"},
      {"[profile]\nu_ret = 0.05\n", "[profile] needs t_clear"},
      {"[profile]\nu_ret = 0.2\nt_clear = \"150 ms\"\nu_clear = 0.1\nu_rec1 = 0.1\nt_rec1 = \"150 "
       "ms\"\n"
       "t_rec2 = \"150 ms\"\nu_rec2 = 0.85\nt_rec3 = \"3 s\"\n",
       "voltages must not fall"},
      {"[profile]\nu_ret = 0.05\nt_clear = \"150 ms\"\nu_clear = 0.15\nu_rec1 = 0.15\nt_rec1 = "
       "\"150 ms\"\n"
       "t_rec2 = \"150 ms\"\nu_rec2 = 0.85\nt_rec3 = \"3 s\"\n[voltage]\nlow = [[0, 0.1]]\n",
       "the [profile] defines the low curve"},
      {"[criteria]\nreactive_current_rise_time = \"30 ms\"\nrise = 1\n",
       "t.toml:5:1: unknown key 'rise' in [criteria]"},
      {"[criteria]\nreactive_current_rise_time = \"-30 ms\"\n",
       "reactive_current_rise_time must be positive"},
      {"title = \"nothing\"\n", "a file without values must say status = \"template\""},
      {"[voltage]\nzones = [{kind = \"mandatry\", from = 0.5, to = 0.9, time = \"1 s\"}]\n",
       "t.toml:4:18: voltage.zones band 1: kind must be one of continuous, mandatory"},
      {"[voltage]\nzones = [{kind = \"mandatory\", from = 0.9, to = 0.5, time = \"1 s\"}]\n",
       "voltage.zones band 1: 'from' must lie below 'to'"},
      {"[voltage]\nzones = [{kind = \"must_trip\", from = 0.0, to = 0.5}]\n",
       "t.toml:4:10: voltage.zones band 1: a must_trip zone needs its clearing time"},
      {"[voltage]\nzones = [{kind = \"continuous\", from = 0.9, to = 1.1, time = \"1 s\"}]\n",
       "voltage.zones band 1: a continuous zone has no time"},
      {"[voltage]\nzones = [{kind = \"mandatory\", from = 0.9, to = 1.1, time = \"1 s\"}]\n",
       "voltage.zones band 1: only a continuous band may span nominal"},
      {"[voltage]\nzones = [{kind = \"mandatory\", from = 0.3, to = 0.5, time = \"1 s\"},\n"
       "  {kind = \"mandatory\", from = 0.6, to = 0.9, time = \"2 s\"}]\n",
       "voltage.zones (low side): the bands leave a gap or overlap at 0.5"},
      {"[voltage]\nzones = [{kind = \"mandatory\", from = 0.3, to = 0.5, time = \"2 s\"},\n"
       "  {kind = \"mandatory\", from = 0.5, to = 0.9, time = \"1 s\"}]\n",
       "the bands' times must not fall towards nominal"},
      {"[voltage]\nmeasure = \"rms\"\nlow = [[0, 0.3]]\n",
       "t.toml:4:11: voltage.measure: expected \"positive_sequence\""},
      {"[reactive_current]\ngain_min = 3\ngain_max = 2\n[voltage]\nlow = [[0, 0.3]]\n",
       "gain_max lies below gain_min"},
      {"[active_power_recovery]\nlevel = 0.9\n[voltage]\nlow = [[0, 0.3]]\n",
       "[active_power_recovery] needs time"},
      {"[voltage\n", "t.toml:3:9:"},
  };
  for (const auto &c : cases) {
    GridCode code;
    std::string error;
    EXPECT_FALSE(ReadGridCode(std::string(kHead) + c.text, "t.toml", &code, &error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << "\n got: " << error;
  }
  // Without edition and source, both are asked for.
  GridCode code;
  std::string error;
  EXPECT_FALSE(ReadGridCode("[voltage]\nlow = [[0, 0.3]]\n", "u.toml", &code, &error));
  EXPECT_NE(error.find("needs 'edition'"), std::string::npos) << error;
  EXPECT_NE(error.find("needs 'source'"), std::string::npos) << error;
}

TEST(GridCodeReader, EveryMistakeAtOnceInFileOrder) {
  GridCode code;
  std::string error;
  EXPECT_FALSE(ReadGridCode(
      std::string(kHead) + "[voltage]\nlow = [[1, 0.3]]\nhigh = [[0, \"1 s\"]]\nwide = 2\n",
      "t.toml", &code, &error));
  const auto first = error.find("t.toml:4:");
  const auto second = error.find("t.toml:5:");
  const auto third = error.find("t.toml:6:");
  EXPECT_NE(first, std::string::npos) << error;
  EXPECT_LT(first, second) << error;
  EXPECT_LT(second, third) << error;
}

TEST(GridCodeReader, NameDefaultsToTheFileStem) {
  GridCode code;
  std::string error;
  ASSERT_TRUE(ReadGridCode(std::string(kHead) + "[voltage]\nlow = [[0, 0.3]]\n",
                           "codes/my_code.toml", &code, &error))
      << error;
  EXPECT_EQ(code.name, "my_code");
  EXPECT_EQ(code.title, "my_code");
  EXPECT_EQ(code.status, GridCodeStatus::PUBLISHED);
  EXPECT_FALSE(ReadGridCodeFile(TARVELO_GRIDCODE_DIR, &code, &error));
  EXPECT_NE(error.find("is a folder"), std::string::npos);
}

}  // namespace
}  // namespace tarvelo::sim

// The switching bridge's scenario keys, from a file and from --set, and the
// fine record they ask for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run/fine_recorder.h"
#include "scenario/builtin_scenarios.h"
#include "scenario/scenario_reader.h"

namespace tarvelo::sim {
namespace {

constexpr const char *kBase =
    "duration = \"1 s\"\n"
    "[[command]]\ntime = 0\nrun = 1\n";

TEST(SwitchingSettings, KeysReadFromTheFileAndFromSet) {
  Scenario s;
  std::string error;
  ASSERT_TRUE(ReadScenario(
      std::string(kBase) +
          "[plant]\nbridge = \"switching\"\ncarrier_sync = \"free\"\n"
          "carrier_frequency = \"2.55 kHz\"\nzero_sequence = \"min_max\"\n"
          "[record]\nfine_window = [\"0.5 s\", \"0.52 s\"]\nfine_interval = \"2 us\"\n",
      "ok.toml", &s, &error))
      << error;
  EXPECT_EQ(s.plant.bridge, BridgeModel::SWITCHING);
  EXPECT_EQ(s.plant.carrierSync, CarrierSync::FREE);
  EXPECT_DOUBLE_EQ(s.plant.carrierFrequency, 2550.0);
  EXPECT_TRUE(s.plant.minMaxInjection);
  EXPECT_DOUBLE_EQ(s.record.fineFrom, 0.5);
  EXPECT_DOUBLE_EQ(s.record.fineTo, 0.52);
  EXPECT_DOUBLE_EQ(s.record.fineInterval, 2e-6);

  ScenarioOverride o;
  ASSERT_TRUE(ParseOverride("plant.bridge=switching", &o, &error)) << error;
  Scenario d;
  ASSERT_TRUE(LoadBuiltinScenario("default", &d, &error, {o})) << error;
  EXPECT_EQ(d.plant.bridge, BridgeModel::SWITCHING);
  EXPECT_EQ(d.plant.carrierSync, CarrierSync::UPDATE);  // the defaults
  EXPECT_NEAR(d.plant.carrierFrequency, 10000.0 / 3.0, 1e-9);
  Scenario plain;
  ASSERT_TRUE(LoadBuiltinScenario("default", &plain, &error)) << error;
  EXPECT_EQ(plain.plant.bridge, BridgeModel::AVERAGE);
}

TEST(SwitchingSettings, MistakesAreNamed) {
  struct Case {
    const char *text;
    const char *message;
  };
  const Case cases[] = {
      {"[plant]\nbridge = \"switchin\"\n", "bridge must be one of \"average\", \"switching\""},
      {"[plant]\nbridge = 1\n", "bridge must be one of"},
      {"[plant]\ncarrier_sync = \"sync\"\n", "carrier_sync must be one of \"update\", \"free\""},
      {"[plant]\ncarrier_frequency = \"2.5 kHz\"\n", "whole multiple of 1666.667 Hz"},
      {"[plant]\ncarrier_sync = \"free\"\ncarrier_frequency = \"50 kHz\"\n",
       "from 100 Hz to 20 kHz"},
      {"[record]\nfine_window = [\"2 s\", \"1 s\"]\n", "fine_window: needs 0 <= from < to"},
      {"[record]\nfine_window = [\"1 s\"]\n", "fine_window: expected [from, to]"},
      {"[record]\nfine_interval = \"100 us\"\n", "fine_interval: from 0.1 us to 50 us"},
  };
  for (const Case &c : cases) {
    Scenario s;
    std::string error;
    EXPECT_FALSE(ReadScenario(std::string(kBase) + c.text, "bad.toml", &s, &error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
  }
  // "3333.33 Hz" stands for the multiple it is within 0.1 % of.
  Scenario s;
  std::string error;
  EXPECT_TRUE(ReadScenario(std::string(kBase) + "[plant]\ncarrier_frequency = \"3333.33 Hz\"\n",
                           "ok.toml", &s, &error))
      << error;
}

// The fine record samples the exact solution at its instants: where they
// meet a step's start they give the plant's own state there.
TEST(SwitchingSettings, FineRecordMeetsThePlantAtStepStarts) {
  PlantParameters p;
  p.bridge = BridgeModel::SWITCHING;
  Plant plant;
  plant.energyBookkeeping = false;
  InitPlant(&plant, p, {});
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tarvelo_fine_" + std::to_string(getpid()) + ".csv"))
                               .string();
  FineRecorder r;
  std::string error;
  const double from = 0.1, to = 0.1002;
  ASSERT_TRUE(OpenFineRecorder(&r, path, from, to, 5e-6, &error)) << error;
  std::vector<double> stepStartsCurrent;
  for (long n = 0; n < 2010; ++n) {
    PlantCommand c;
    c.breakerClosed = true;
    for (int k = 0; k < 3; ++k)
      c.modulation[k] = 0.9 * std::cos(plant.state.angle + 0.2 - 2.0943951023931953 * k);
    if (plant.state.time >= from - 1e-12 && plant.state.time <= to + 1e-12) {
      stepStartsCurrent.push_back(MeasurePlant(plant).converterCurrent[0]);
    }
    RecordFineStep(&r, &plant, c, 50e-6);
    AdvancePlant(&plant, c, 50e-6);
  }
  ASSERT_TRUE(CloseFineRecorder(&r, &error)) << error;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line + "\n", FineRecordHeader());
  std::vector<std::vector<double>> rows;
  while (std::getline(in, line)) {
    std::stringstream cells(line);
    std::string cell;
    std::vector<double> row;
    while (std::getline(cells, cell, ',')) row.push_back(std::stod(cell));
    rows.push_back(row);
  }
  std::remove(path.c_str());
  ASSERT_EQ(rows.size(), 41u);  // 0.1 s to 0.1002 s every 5 us
  ASSERT_EQ(stepStartsCurrent.size(), 5u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_NEAR(rows[i][0], from + i * 5e-6, 1e-15);
    if (i % 10 == 0) {
      EXPECT_NEAR(rows[i][13], stepStartsCurrent[i / 10], 1e-8) << i;  // converter_current_a
    }
    const double leg = rows[i][10];  // bridge_voltage_a
    EXPECT_TRUE(leg == 600.0 || leg == -600.0) << leg;
  }
}

}  // namespace
}  // namespace tarvelo::sim

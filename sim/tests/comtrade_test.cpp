#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "run/comtrade_recorder.h"
#include "run/csv_recorder.h"

namespace tarvelo::sim {
namespace {

std::vector<std::string> Lines(const std::string &path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Split(const std::string &line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string f;
  while (std::getline(in, f, ',')) fields.push_back(f);
  return fields;
}

std::vector<const RecordColumn *> Columns(std::initializer_list<const char *> names) {
  std::vector<const RecordColumn *> out;
  for (const char *n : names) out.push_back(FindRecordColumn(n));
  return out;
}

StepRecord Step(double time, double voltage, bool breaker) {
  StepRecord r;
  r.time = time;
  r.plant.grid_voltage = {voltage, -0.5 * voltage, -0.5 * voltage};
  r.plant.breaker_closed = breaker;
  return r;
}

class Records : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("tarvelo_sim_records_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST_F(Records, ComtradeConfigurationAndDataDecodeToTheSamples) {
  ComtradeRecorder recorder;
  StartComtrade(&recorder, Columns({"time", "grid_voltage_a", "breaker_closed"}), 2);
  const double voltages[] = {563.0, -100.0, 12.5, 300.0, -563.0};
  for (int n = 0; n < 10; ++n) RecordComtradeStep(&recorder, Step(n * 50e-6, voltages[n / 2], n >= 6));
  const std::string stem = (folder_ / "run").string();
  std::string error;
  ASSERT_TRUE(WriteComtrade(recorder, stem, "station", 50.0, &error)) << error;

  const auto cfg = Lines(stem + ".cfg");
  ASSERT_GE(cfg.size(), 11u);
  EXPECT_EQ(cfg[0], "station,tarvelo sim,1999");
  EXPECT_EQ(cfg[1], "2,1A,1D");
  const auto analog = Split(cfg[2]);
  ASSERT_EQ(analog.size(), 13u);
  EXPECT_EQ(analog[1], "grid_voltage_a");
  EXPECT_EQ(analog[2], "a");
  EXPECT_EQ(analog[4], "V");
  EXPECT_EQ(analog[12], "P");
  EXPECT_EQ(Split(cfg[3])[1], "breaker_closed");
  EXPECT_EQ(cfg[4], "50");
  EXPECT_EQ(cfg[5], "1");
  EXPECT_EQ(cfg[6], "10000,5");  // every second 50 us step: 10 kHz, 5 samples
  EXPECT_EQ(cfg[9], "ASCII");

  const double a = std::strtod(analog[5].c_str(), nullptr);
  const double b = std::strtod(analog[6].c_str(), nullptr);
  const auto dat = Lines(stem + ".dat");
  ASSERT_EQ(dat.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    const auto f = Split(dat[i]);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0], std::to_string(i + 1));
    EXPECT_EQ(f[1], std::to_string(i * 100));  // microseconds
    const long raw = std::strtol(f[2].c_str(), nullptr, 10);
    EXPECT_LE(std::labs(raw), 99999);
    EXPECT_NEAR(a * raw + b, voltages[i], 0.5 * a + 1e-9);
    EXPECT_EQ(f[3], i >= 3 ? "1" : "0");
  }
}

TEST_F(Records, CsvHeaderNamesUnitsAndValuesReadBackExactly) {
  CsvRecorder recorder;
  std::string error;
  const std::string path = (folder_ / "run.csv").string();
  ASSERT_TRUE(OpenCsvRecorder(&recorder, path, Columns({"time", "grid_voltage_a", "breaker_closed"}), 3, &error));
  for (int n = 0; n < 7; ++n) RecordCsvStep(&recorder, Step(n * 50e-6, 0.1 * n + 1.0 / 3.0, n > 3));
  ASSERT_TRUE(CloseCsvRecorder(&recorder, &error)) << error;
  const auto lines = Lines(path);
  ASSERT_EQ(lines.size(), 4u);  // header, steps 0, 3, 6
  EXPECT_EQ(lines[0], "time [s],grid_voltage_a [V],breaker_closed [1]");
  const auto row = Split(lines[2]);
  EXPECT_EQ(std::strtod(row[0].c_str(), nullptr), 3 * 50e-6);
  EXPECT_EQ(std::strtod(row[1].c_str(), nullptr), 0.1 * 3 + 1.0 / 3.0);
  EXPECT_EQ(row[2], "0");
  EXPECT_EQ(Split(lines[3])[2], "1");
}

}  // namespace
}  // namespace tarvelo::sim

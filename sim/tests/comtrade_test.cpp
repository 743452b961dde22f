#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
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
  r.plant.gridVoltage = {voltage, -0.5 * voltage, -0.5 * voltage};
  r.plant.breakerClosed = breaker;
  return r;
}

class Records : public testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("tarvelo_sim_records_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
};

TEST_F(Records, ComtradeConfigurationAndDataDecodeToTheSamples) {
  ComtradeRecorder recorder;
  StartComtrade(&recorder, Columns({"time", "grid_voltage_a", "breaker_closed"}), 2);
  const double voltages[] = {563.0, -100.0, 12.5, 300.0, -563.0};
  for (int n = 0; n < 10; ++n)
    RecordComtradeStep(&recorder, Step(n * 50e-6, voltages[n / 2], n >= 6));
  const std::string stem = (folder / "run").string();
  std::string error;
  ASSERT_TRUE(WriteComtrade(recorder, stem, "station", 50.0, 0.0, &error)) << error;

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
    EXPECT_LE(std::labs(raw), 99998);
    EXPECT_NEAR(a * raw + b, voltages[i], 0.5 * a + 1e-9);
    EXPECT_EQ(f[3], i >= 3 ? "1" : "0");
  }
}

// A reader that holds a record to IEEE C37.111-1999 (ASCII) to the letter:
// fixed line layout, channel lines of 13 and 5 fields, every stored analogue
// sample within the channel's declared min and max, and 99999 read as a
// missing sample (not a number).
struct StrictComtrade {
  std::vector<std::vector<double>> analog;  // per channel, NaN where missing
  std::vector<long> micros;                 // sample time stamps
  double triggerSeconds = -1.0;             // after the start
  std::string problem;                      // empty if the record is valid
};

double ClockSeconds(const std::string &dateTime) {
  // dd/mm/yyyy,hh:mm:ss.ssssss
  const auto f = Split(dateTime);
  if (f.size() != 2 || f[0].size() != 10 || f[1].size() != 15) return -1.0;
  return std::stoi(f[1].substr(0, 2)) * 3600.0 + std::stoi(f[1].substr(3, 2)) * 60.0 +
         std::stod(f[1].substr(6));
}

StrictComtrade ReadStrictly(const std::string &stem) {
  StrictComtrade out;
  const auto cfg = Lines(stem + ".cfg");
  auto fail = [&](const std::string &why) {
    if (out.problem.empty()) out.problem = why;
    return out;
  };
  if (cfg.size() < 2 || Split(cfg[0]).size() != 3 || Split(cfg[0])[2] != "1999")
    return fail("line 1");
  const auto counts = Split(cfg[1]);
  if (counts.size() != 3) return fail("line 2");
  const int analog = std::stoi(counts[1]);
  const int digital = std::stoi(counts[2]);
  if (counts[1].back() != 'A' || counts[2].back() != 'D' ||
      std::stoi(counts[0]) != analog + digital) {
    return fail("line 2 counts");
  }
  if (cfg.size() != static_cast<std::size_t>(2 + analog + digital + 7)) return fail("line count");
  std::vector<double> a(analog), b(analog);
  std::vector<long> low(analog), high(analog);
  for (int k = 0; k < analog; ++k) {
    const auto f = Split(cfg[2 + k]);
    if (f.size() != 13 || std::stoi(f[0]) != k + 1) return fail("analogue channel line");
    a[k] = std::stod(f[5]);
    b[k] = std::stod(f[6]);
    low[k] = std::stol(f[8]);
    high[k] = std::stol(f[9]);
    // 99999 is reserved for missing data: no range may include it.
    if (low[k] < -99999 || high[k] > 99998 || low[k] > high[k])
      return fail("channel range " + f[8] + ".." + f[9]);
  }
  for (int k = 0; k < digital; ++k) {
    if (Split(cfg[2 + analog + k]).size() != 5) return fail("status channel line");
  }
  std::size_t line = 2 + analog + digital;
  ++line;  // line frequency
  if (cfg[line++] != "1") return fail("one sampling rate");
  const auto rate = Split(cfg[line++]);
  const long samples = std::stol(rate[1]);
  const double start = ClockSeconds(cfg[line++]);
  const double trigger = ClockSeconds(cfg[line++]);
  if (start < 0.0 || trigger < 0.0) return fail("date and time lines");
  out.triggerSeconds = trigger - start;
  if (cfg[line++] != "ASCII") return fail("file type");
  out.analog.assign(analog, {});
  const auto dat = Lines(stem + ".dat");
  if (static_cast<long>(dat.size()) != samples) return fail("sample count");
  for (std::size_t i = 0; i < dat.size(); ++i) {
    const auto f = Split(dat[i]);
    if (f.size() != static_cast<std::size_t>(2 + analog + digital) ||
        std::stol(f[0]) != static_cast<long>(i + 1)) {
      return fail("data line " + std::to_string(i + 1));
    }
    out.micros.push_back(std::stol(f[1]));
    for (int k = 0; k < analog; ++k) {
      const long raw = std::stol(f[2 + k]);
      if (raw == 99999) {
        out.analog[k].push_back(std::numeric_limits<double>::quiet_NaN());
      } else if (raw < low[k] || raw > high[k]) {
        return fail("sample " + f[2 + k] + " outside " + std::to_string(low[k]) + ".." +
                    std::to_string(high[k]));
      } else {
        out.analog[k].push_back(a[k] * raw + b[k]);
      }
    }
  }
  return out;
}

TEST_F(Records, AStrictComtradeReaderKeepsEverySampleAndFindsTheTrigger) {
  ComtradeRecorder recorder;
  StartComtrade(&recorder, Columns({"time", "grid_voltage_a", "dc_voltage", "breaker_closed"}), 1);
  // A sine with its positive and negative peaks (full scale both ways), and
  // a DC link that is once not a number.
  const int kSamples = 400;
  std::vector<double> voltage(kSamples), dc(kSamples);
  for (int n = 0; n < kSamples; ++n) {
    voltage[n] = 563.0 * std::sin(2.0 * 3.141592653589793 * 50.0 * n * 50e-6);
    dc[n] = n == 123 ? std::numeric_limits<double>::quiet_NaN() : 1200.0 + (n % 7);
    StepRecord r = Step(n * 50e-6, voltage[n], true);
    r.plant.dcVoltage = dc[n];
    RecordComtradeStep(&recorder, r);
  }
  const std::string stem = (folder / "strict").string();
  std::string error;
  ASSERT_TRUE(WriteComtrade(recorder, stem, "station", 50.0, 0.015, &error)) << error;

  const StrictComtrade read = ReadStrictly(stem);
  ASSERT_EQ(read.problem, "");
  EXPECT_NEAR(read.triggerSeconds, 0.015, 1e-9);
  ASSERT_EQ(read.analog.size(), 2u);
  ASSERT_EQ(read.analog[0].size(), static_cast<std::size_t>(kSamples));
  int missing = 0;
  for (int n = 0; n < kSamples; ++n) {
    // Every voltage sample survives, peaks included.
    ASSERT_FALSE(std::isnan(read.analog[0][n])) << "voltage sample " << n << " read as missing";
    EXPECT_NEAR(read.analog[0][n], voltage[n], 563.0 / 99998.0) << n;
    if (std::isnan(read.analog[1][n])) {
      ++missing;
      EXPECT_EQ(n, 123);
    } else {
      EXPECT_NEAR(read.analog[1][n], dc[n], 1e-3) << n;
    }
  }
  EXPECT_EQ(missing, 1);
  // The trigger of a record without events is its start.
  ASSERT_TRUE(WriteComtrade(recorder, stem, "station", 50.0, 0.0, &error)) << error;
  EXPECT_EQ(ReadStrictly(stem).triggerSeconds, 0.0);
  ASSERT_TRUE(WriteComtrade(recorder, stem, "station", 50.0, 3725.5, &error)) << error;
  EXPECT_NEAR(ReadStrictly(stem).triggerSeconds, 3725.5, 1e-9);  // 01:02:05.500000
}

TEST_F(Records, CsvHeaderNamesUnitsAndValuesReadBackExactly) {
  CsvRecorder recorder;
  std::string error;
  const std::string path = (folder / "run.csv").string();
  ASSERT_TRUE(OpenCsvRecorder(&recorder, path,
                              Columns({"time", "grid_voltage_a", "breaker_closed"}), 3, &error));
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

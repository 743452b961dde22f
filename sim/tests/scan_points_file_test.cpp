// The points file the cases of a distributed scan hand back: it reads back
// bit for bit, and a file that cannot be one scan's points is refused with
// its line.
#include "scan/scan_points_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarvelo::sim {
namespace {

ScanResult TwoPoints() {
  ScanResult scan;
  scan.operatingPoint.time = 9.0;
  scan.operatingPoint.gridFrequency = 50.0;
  scan.operatingPoint.voltage = {563.38, -0.1 / 3.0};
  scan.operatingPoint.current = {1.0 / 7.0, 2e-300};
  scan.operatingPoint.activePower = 862500.5;
  scan.operatingPoint.reactivePower = -12.25;
  scan.operatingPoint.injectionAmplitude = 2.8169;
  ScanPoint a;
  a.hz = 1000.0 / 3.0;
  a.assessable = true;
  a.dq.m[0][0] = {2.845, 0.1};
  a.dq.m[0][1] = {-1e-17, 3.0};
  a.dq.m[1][0] = {0.2361, -0.5};
  a.dq.m[1][1] = {3.285, 1.0 / 9.0};
  ScanPoint b;
  b.hz = 2000.0;
  b.note = "modulation clipped\ton 3 more steps";  // a tab would split the line
  scan.points = {a, b};
  return scan;
}

std::string WriteFile(const std::string &name, const std::string &text) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("tarvelo_scan_points_" + std::to_string(getpid()) + "_" + name);
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

TEST(ScanPointsFile, ReadsBackBitForBitAcrossJoinedCases) {
  const ScanResult scan = TwoPoints();
  // Two cases' files joined: each repeats the operating point.
  ScanResult first = scan, second = scan;
  first.points.resize(1);
  second.points.erase(second.points.begin());
  const std::string path = WriteFile("joined", FormatScanPoints(first) + FormatScanPoints(second));
  ScanResult read;
  std::string error;
  ASSERT_TRUE(ReadScanPoints(path, &read, &error)) << error;
  std::filesystem::remove(path);
  EXPECT_EQ(read.operatingPoint.voltage, scan.operatingPoint.voltage);
  EXPECT_EQ(read.operatingPoint.current, scan.operatingPoint.current);
  EXPECT_EQ(read.operatingPoint.activePower, scan.operatingPoint.activePower);
  ASSERT_EQ(read.points.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(read.points[k].hz, scan.points[k].hz);
    EXPECT_EQ(read.points[k].assessable, scan.points[k].assessable);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) EXPECT_EQ(read.points[k].dq.m[r][c], scan.points[k].dq.m[r][c]);
  }
  EXPECT_EQ(read.points[1].note, "modulation clipped on 3 more steps");
}

TEST(ScanPointsFile, RefusesWhatIsNotOneScansPoints) {
  const std::string good = FormatScanPoints(TwoPoints());
  ScanResult other = TwoPoints();
  other.operatingPoint.activePower += 1.0;
  std::string shortLine = good;
  shortLine.replace(shortLine.find("\tmodulation"), std::string::npos, "\n");
  std::string infinite = good;
  infinite.replace(infinite.find("2.845"), 5, "inf");
  struct Case {
    const char *what;
    std::string text, message;
  };
  const std::vector<Case> cases{
      {"another state", good + FormatScanPoints(other), ":4: this case's operating point differs"},
      {"a point without its note", shortLine, ":3: a point needs"},
      {"not finite", infinite, ":2: a point needs"},
      {"a stranger line", good + "hello\n", ":4: neither an operating point nor a point"},
      {"empty", "", "no operating point or no point"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteFile("bad", c.text);
    ScanResult read;
    read.points.resize(7);
    std::string error;
    EXPECT_FALSE(ReadScanPoints(path, &read, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(read.points.size(), 7u);  // nothing half read is handed back
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace tarvelo::sim

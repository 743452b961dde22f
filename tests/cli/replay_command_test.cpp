// tarvelo replay, run as a user runs it.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/reference_run.h"
#include "support/working_directory.h"

namespace tarvelo::testing {
namespace {

struct ReplayRun {
  int exitCode;
  std::string stderrText;
};

ReplayRun RunReplay(const std::string &arguments) {
  const std::string command =
      std::string("'") + TARVELO_CLI_PATH + "' replay " + arguments + " 2>replay.err >/dev/null";
  const int status = std::system(command.c_str());
  return {WEXITSTATUS(status), ReadFile("replay.err")};
}

std::vector<std::vector<double>> ReadCsvRows(const std::string &path, std::string *header) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, *header);
  std::vector<std::vector<double>> rows;
  while (std::getline(file, line)) {
    std::vector<double> row;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ',')) {
      double value = 0;
      std::from_chars(field.data(), field.data() + field.size(), value);
      row.push_back(value);
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(ReplayCommand, BuiltInDefaultConnectsAndWritesEveryStep) {
  ScopedWorkingDirectory folder;
  const ReplayRun run = RunReplay("");
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  std::string header;
  const auto rows = ReadCsvRows("tarvelo_replay.csv", &header);
  EXPECT_EQ(header.rfind("time [s],modulation_ref_a [pu],", 0), 0u) << header;
  ASSERT_EQ(rows.size(), 80000u);
  bool connected = false;
  for (const auto &row : rows) {
    ASSERT_EQ(row.size(), 23u);
    connected = connected || row[1 + 3] == -1.0;
  }
  EXPECT_TRUE(connected) << "the built-in run should raise the connect command";
  // The library traced the first second beside the output.
  EXPECT_TRUE(std::filesystem::exists("TarveloDLLinput.txt"));
}

TEST(ReplayCommand, BinaryReferenceRunReproducesItsOutputsExactly) {
  ScopedWorkingDirectory folder;
  const std::string input = ReadXz(std::string(TARVELO_GOLDEN_DIR) + "/golden_trace.bin.xz");
  const auto expected =
      AsDoubles(ReadXz(std::string(TARVELO_GOLDEN_DIR) + "/golden_trace.out.bin.xz"));
  ASSERT_FALSE(input.empty());
  std::ofstream("run.bin", std::ios::binary).write(input.data(), input.size());
  const ReplayRun run = RunReplay("run.bin -o out.csv --raw out.bin");
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  std::string header;
  const auto rows = ReadCsvRows("out.csv", &header);
  const auto raw = AsDoubles(ReadFile("out.bin"));
  ASSERT_EQ(rows.size() * 22, expected.size());
  ASSERT_EQ(raw.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    // Shortest round-trip text reads back to the same double.
    ASSERT_TRUE(SameValue(rows[k / 22][1 + k % 22], expected[k])) << "value " << k;
    ASSERT_TRUE(SameValue(raw[k], expected[k])) << "value " << k;
  }
}

TEST(ReplayCommand, LibraryTraceReplaysOffline) {
  ScopedWorkingDirectory folder;
  ASSERT_EQ(RunReplay("-o first.csv").exitCode, 0);
  std::filesystem::rename("TarveloDLLinput.txt", "recorded.txt");
  const ReplayRun run = RunReplay("recorded.txt -o second.csv");
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  std::string header;
  // Init's line plus one line per traced step (time below 1 s): 20000 steps.
  EXPECT_EQ(ReadCsvRows("second.csv", &header).size(), 20000u);
}

struct BadInput {
  const char *name;
  const char *file;
  const char *content;
  const char *message;  // expected in the error text
};

class ReplayRejects : public ::testing::TestWithParam<BadInput> {};

TEST_P(ReplayRejects, WithFileAndLineAndNoOutput) {
  ScopedWorkingDirectory folder;
  const BadInput &bad = GetParam();
  if (bad.content != nullptr) std::ofstream(bad.file, std::ios::binary) << bad.content;
  const ReplayRun run = RunReplay(std::string(bad.file) + " -o out.csv");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.stderrText.find(bad.message), std::string::npos) << run.stderrText;
  EXPECT_FALSE(std::filesystem::exists("out.csv"));
  EXPECT_FALSE(std::filesystem::exists("out.csv.partial"));
}

std::string Line(int values, const char *bad = nullptr) {
  std::string line = "0.5";
  for (int k = 0; k < values; ++k)
    line += (k == 3 && bad != nullptr) ? std::string(",") + bad : ",0";
  return line + "\n";
}

const std::string kHeader = [] {
  std::string h = "time [s]";
  for (int k = 0; k < 22; ++k) h += ",in" + std::to_string(k);
  return h + "\n";
}();
const std::string kShortCsv = kHeader + Line(22) + Line(21);
const std::string kMalformedCsv = kHeader + Line(22) + Line(22) + Line(22, "1.2.3");
const std::string kWrongHeader = "time,a,b\n" + Line(22);
const std::string kShortTrace = "0.00000000,  1.00000000e+000,\n";
// Times that stand still or run back would keep the library writing its
// trace files (a line per step in the first second) without end.
const std::string kStandingTime = kHeader + Line(22) + Line(22);
const std::string kNegativeTime = kHeader + "-1" + Line(22).substr(3);

INSTANTIATE_TEST_SUITE_P(
    BadInputs, ReplayRejects,
    ::testing::Values(BadInput{"missing", "absent.csv", nullptr, "absent.csv: cannot open"},
                      BadInput{"short_line", "short.csv", kShortCsv.c_str(), "short.csv:3:"},
                      BadInput{"malformed", "bad.csv", kMalformedCsv.c_str(),
                               "bad.csv:4: column 5 (input 3, unused_3): '1.2.3' is not a number"},
                      BadInput{"header", "head.csv", kWrongHeader.c_str(), "head.csv:1:"},
                      BadInput{"trace", "trace.txt", kShortTrace.c_str(), "trace.txt:1:"},
                      BadInput{"binary", "odd.bin", "1234567", "odd.bin: 7 bytes"},
                      BadInput{"standing_time", "still.csv", kStandingTime.c_str(),
                               "still.csv: record 1, column time: 0.5 s does not advance"},
                      BadInput{"negative_time", "back.csv", kNegativeTime.c_str(),
                               "back.csv: record 0, column time: -1 s is not a finite time"},
                      // Read in chunks up to a stated size, not without end.
                      BadInput{"endless", "/dev/zero", nullptr,
                               "/dev/zero: longer than 256 MiB, the most this reader takes"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvelo::testing

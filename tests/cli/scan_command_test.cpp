// `tarvelo scan` run as a user runs it: what it prints and writes at the
// default operating point, with a grid to judge against, and its answers to
// options it cannot use.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace tarvelo {
namespace {

std::string Slurp(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ScanProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvelo-scan-XXXXXX").string();
    folder = mkdtemp(pattern.data());
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  struct Result {
    int exitCode;
    std::string out;
    std::string err;
  };
  Result Run(const std::string &arguments) {
    const std::string command = "cd '" + folder.string() + "' && '" + TARVELO_CLI_PATH + "' scan " +
                                arguments + " >stdout.txt 2>stderr.txt";
    const int status = std::system(command.c_str());
    return {WEXITSTATUS(status), Slurp(folder / "stdout.txt"), Slurp(folder / "stderr.txt")};
  }

  std::filesystem::path folder;
};

TEST_F(ScanProgramTest, DefaultPrintsWritesAndJudgesTheGrid) {
  const Result r = Run("default --from 10 --to 1000 --points 4 -j 4 --grid-scr 1.5 -o out");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char *text : {"operating point at 9.000 s", "active power exported       1725.0 kW",
                           "voltage at the connection", "4 of 4 frequencies assessed",
                           "stability against a grid of SCR 1.5, X/R 10", "verdict", "phase margin",
                           "least-damped mode", "output folder:"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
  const std::string csv = Slurp(folder / "out/admittance.csv");
  EXPECT_EQ(csv.rfind("frequency_Hz,sequence_frequency_Hz,mirror_frequency_Hz,Ydd_real_S,", 0), 0u);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5);
  for (const char *name : {"out/admittance_dq.s2p", "out/admittance_sequence.s2p"}) {
    std::istringstream table(Slurp(folder / name));
    std::string line;
    int data = 0;
    bool option = false;
    while (std::getline(table, line)) {
      if (line == "# HZ Y RI R 1") option = true;
      if (line.empty() || line[0] == '!' || line[0] == '#') continue;
      std::istringstream fields(line);
      std::vector<double> values;
      double v = 0.0;
      while (fields >> v) values.push_back(v);
      EXPECT_EQ(values.size(), 9u) << line;
      ++data;
    }
    EXPECT_TRUE(option) << name;
    EXPECT_EQ(data, 4) << name;
  }
  // The plots need Debian's matplotlib; without it the run says so.
  if (r.err.find("plots skipped") == std::string::npos) {
    for (const char *png : {"bode_dq.png", "bode_sequence.png", "passivity.png", "nyquist.png"}) {
      EXPECT_TRUE(std::filesystem::exists(folder / "out" / png)) << png;
    }
  }
}

TEST_F(ScanProgramTest, RefusesWhatItCannotMeasure) {
  struct Case {
    const char *arguments;
    int exitCode;
    const char *message;
  };
  for (const Case &c : {
           Case{"default --at 1 --points 2 --from 10 --to 20 --no-plots -o out", 1,
                "tarvelo scan: default: the converter is not connected and modulating at the "
                "operating point\n"},
           Case{"default --from 0 --no-plots", 2,
                "tarvelo scan: the frequency range must run upwards from above 0 Hz to at most "
                "8 kHz\n"},
           Case{"default --to 9kHz --no-plots", 2,
                "tarvelo scan: the frequency range must run upwards from above 0 Hz to at most "
                "8 kHz\n"},
           Case{"default --frame abc", 2,
                "tarvelo scan: --frame 'abc' is not valid (see tarvelo scan --help)\n"},
           Case{"default --amplitude 0.5", 2,
                "tarvelo scan: --amplitude '0.5' is not valid (see tarvelo scan --help)\n"},
           Case{"default --points 2.5", 2,
                "tarvelo scan: --points '2.5' is not valid (see tarvelo scan --help)\n"},
           Case{"no_such_scenario --no-plots", 2, nullptr},
       }) {
    const Result r = Run(c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments << "\n" << r.err;
    if (c.message != nullptr) {
      EXPECT_EQ(r.err, c.message) << c.arguments;
    }
    EXPECT_FALSE(r.err.empty()) << c.arguments;
  }
}

}  // namespace
}  // namespace tarvelo

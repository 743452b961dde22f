// `tarvelo pq` on a small record written here: a window across a sag is
// not judged against the steady-state limits, and each window keeps its
// own outputs. `tarvelo sim` warns of an event before the connection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/program_run.h"

namespace tarvelo {
namespace {

using testing_support::ProgramResult;
using testing_support::Slurp;

class PqProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = testing_support::MakeTemporaryFolder("tarvelo-pq"); }
  void TearDown() override { testing_support::RemoveFolder(folder); }
  ProgramResult Run(const std::string &arguments) {
    return testing_support::RunProgram(folder, arguments);
  }
  std::filesystem::path folder;
};

// A run's record as `tarvelo sim` writes it, every 50 us for 1 s: 1443 A and
// 398 V RMS per phase at 50 Hz, the voltage at half from 0.5 s to 0.56 s.
void WriteRecord(const std::filesystem::path &path) {
  constexpr double kPi = 3.141592653589793;
  std::ofstream out(path);
  out << "time [s],breaker_current_a [A],breaker_current_b [A],breaker_current_c [A],"
         "grid_voltage_a [V],grid_voltage_b [V],grid_voltage_c [V]\n";
  char line[300];
  for (long n = 0; n <= 20000; ++n) {
    const double t = n / 20000.0;
    const double sag = t >= 0.5 && t < 0.56 ? 0.5 : 1.0;
    double i[3], v[3];
    for (int p = 0; p < 3; ++p) {
      const double a = 2.0 * kPi * 50.0 * t - 2.0 * kPi / 3.0 * p;
      i[p] = 1443.0 * std::sqrt(2.0) * std::cos(a);
      v[p] = sag * 398.0 * std::sqrt(2.0) * std::cos(a);
    }
    std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", t, i[0], i[1],
                  i[2], v[0], v[1], v[2]);
    out << line;
  }
}

TEST_F(PqProgramTest, AWindowAcrossASagIsNotAssessableAndEachWindowKeepsItsOutputs) {
  std::filesystem::create_directory(folder / "run");
  WriteRecord(folder / "run" / "default.csv");

  const ProgramResult sag = Run("pq run --no-plot --window 0.4s:0.8s");
  EXPECT_EQ(sag.exitCode, 1) << sag.err;
  EXPECT_NE(sag.err.find("tarvelo pq: warning: the window holds a transient: the voltage's cycle "
                         "RMS goes from 199.0 V to 398.0 V"),
            std::string::npos)
      << sag.err;
  EXPECT_NE(sag.out.find("verdict: not assessable"), std::string::npos) << sag.out;
  EXPECT_EQ(sag.out.find("exceeded"), std::string::npos) << sag.out;
  EXPECT_EQ(sag.out.find("ABOVE"), std::string::npos) << sag.out;

  const ProgramResult steady = Run("pq run --no-plot --window 0s:0.4s");
  EXPECT_EQ(steady.exitCode, 0) << steady.err;
  EXPECT_EQ(steady.err, "");
  EXPECT_NE(steady.out.find("verdict: within every limit"), std::string::npos) << steady.out;

  // Both windows' results are there, each its own.
  const std::string first = Slurp(folder / "run" / "pq_summary_0.4-0.8s.txt");
  const std::string second = Slurp(folder / "run" / "pq_summary_0-0.4s.txt");
  EXPECT_NE(first.find("verdict: not assessable"), std::string::npos) << first;
  EXPECT_NE(second.find("verdict: within every limit"), std::string::npos) << second;
  for (const char *name : {"pq_harmonics_0.4-0.8s.csv", "pq_interharmonics_0.4-0.8s.csv",
                           "pq_harmonics_0-0.4s.csv", "pq_interharmonics_0-0.4s.csv"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "run" / name)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "run" / "pq_summary.txt"));
  EXPECT_NE(steady.out.find("summary: run/pq_summary_0-0.4s.txt"), std::string::npos) << steady.out;
}

TEST_F(PqProgramTest, CheckAnalysesEveryScenarioWithASteadyWindowAndNamesThoseWithout) {
  // A built-in scenario without a steady_window of its own: the half second
  // before its event (two whole 10-cycle windows). A run too short to
  // connect has none.
  std::ofstream(folder / "short.toml") << "duration = \"0.5 s\"\n"
                                          "[[command]]\ntime = 0\nrun = 1\nmode = 2\n"
                                          "[[event]]\nkind = \"voltage\"\nstart = \"0.3 s\"\n"
                                          "magnitude = 0.5\n";
  const ProgramResult r = Run("check ieee1547_cat2_lv_045 short.toml --pq -o out");
  EXPECT_NE(r.out.find("    pq     current THD "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("over 6.00 to 6.40 s: within IEEE 519-2022 and 1547-2018"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(
      std::filesystem::is_regular_file(folder / "out" / "ieee1547_cat2_lv_045" / "pq_summary.txt"));
  EXPECT_NE(r.out.find("    pq     no steady window: not running and connected throughout"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("power quality: 1 of 2 scenarios analysed over a steady window; none in "
                       "short\n"),
            std::string::npos)
      << r.out;
}

TEST_F(PqProgramTest, SimWarnsOfAnEventBeforeTheConnection) {
  const struct {
    const char *settings;
    const char *warning;  // empty: none
  } cases[] = {
      {"--set \"duration=0.5 s\" --set \"event.0.start=0.2 s\"",
       "tarvelo sim: warning: event 0 (sag to 0.5 pu on abc at the source) at 0.200 s: "
       "the converter never connected to the grid in the run"},
      {"--set \"duration=4 s\" --set \"event.0.start=1 s\"",
       "tarvelo sim: warning: event 0 (sag to 0.5 pu on abc at the source) at 1.000 s "
       "comes before the converter connected ("},
      {"--set \"duration=4 s\" --set \"event.0.start=3.8 s\"", ""},
  };
  for (const auto &c : cases) {
    const ProgramResult r =
        Run(std::string("sim default --no-plots --no-csv --force -o out ") + c.settings);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (*c.warning == '\0') {
      EXPECT_EQ(r.err.find("warning"), std::string::npos) << c.settings << "\n" << r.err;
    } else {
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.settings << "\n" << r.err;
    }
  }
}

}  // namespace
}  // namespace tarvelo

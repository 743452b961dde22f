// `tarvelo validate` run as a user runs it: the suite's own bench record of
// a 0.5 pu dip (switching bridge, anti-aliasing filter, 6.4 kHz, seeded
// noise) validates the average model; the same with a halved reactive
// current gain fails in the fault windows and nowhere before the fault; bad
// input is refused with exit status 2 before anything runs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support/program_run.h"

namespace tarvelo {
namespace {

using testing_support::Slurp;

const std::string kScenario =
    (std::filesystem::path(TARVELO_SOURCE_DIR) / "validation" / "bench_dip.toml").string();

class ValidateProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = testing_support::MakeTemporaryFolder("tarvelo-validate");
    const Result made = Run("--make-bench-record dip --scenario '" + kScenario + "' -o bench");
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  static void TearDownTestSuite() { testing_support::RemoveFolder(folder); }

  using Result = testing_support::ProgramResult;
  static Result Run(const std::string &arguments) {
    return testing_support::RunProgram(folder, "validate " + arguments);
  }

  static std::filesystem::path folder;
};

std::filesystem::path ValidateProgramTest::folder;

TEST_F(ValidateProgramTest, AverageModelPassesAgainstTheBenchRecord) {
  const Result r = Run("dip.cfg --scenario '" + kScenario + "' -o ok");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char *text :
       {"pre_fault", "fault_transient", "fault_steady", "post_fault_transient", "post_fault_steady",
        "reactive_current", "verdict: pass", "IEC 61400-27-2"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
  EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
  const std::string json = Slurp(folder / "ok/validation.json");
  EXPECT_NE(json.find("\"verdict\": \"pass\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"mxe\": \"pu\""), std::string::npos);
  const std::string series = Slurp(folder / "ok/validation_series.csv");
  EXPECT_EQ(series.rfind("time [s],window,voltage_measured [pu]", 0), 0u);
  // A balanced dip: the negative sequence is not compared.
  EXPECT_NE(r.out.find("balanced, negative-sequence currents not compared"), std::string::npos);
  EXPECT_EQ(r.out.find("negative_reactive_current"), std::string::npos) << r.out;
}

TEST_F(ValidateProgramTest, LowPassFiltersBothSeriesBeforeComparison) {
  const Result r = Run("dip.cfg --scenario '" + kScenario + "' --low-pass 15 -o filtered");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("2nd-order Butterworth low-pass at 15 Hz"), std::string::npos) << r.out;
  EXPECT_NE(Slurp(folder / "filtered/validation.json").find("\"low_pass_hz\": 15"),
            std::string::npos);
  // Both series pass it: the measured and the simulated reactive current
  // move clearly slower from one row to the next than unfiltered
  // (the dip's step is slowed to the filter's rise time).
  const auto largestStep = [](const std::string &csv, const std::string &column) {
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    std::size_t index = 0;
    for (std::size_t at = 0; at < line.find(column); at = line.find(',', at) + 1) ++index;
    double previous = std::nan(""), largest = 0.0;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string field;
      for (std::size_t k = 0; k < index; ++k) std::getline(fields, field, ',');
      const double value = std::stod(field);
      if (!std::isnan(previous)) largest = std::max(largest, std::abs(value - previous));
      previous = value;
    }
    return largest;
  };
  const Result plain = Run("dip.cfg --scenario '" + kScenario + "' -o unfiltered");
  ASSERT_EQ(plain.exitCode, 0) << plain.out << plain.err;
  const std::string filtered = Slurp(folder / "filtered/validation_series.csv");
  const std::string unfiltered = Slurp(folder / "unfiltered/validation_series.csv");
  for (const char *column : {"reactive_current_measured", "reactive_current_simulated"}) {
    SCOPED_TRACE(column);
    EXPECT_LT(largestStep(filtered, column), 0.7 * largestStep(unfiltered, column));
    EXPECT_GT(largestStep(filtered, column), 0.0);
  }
}

TEST_F(ValidateProgramTest, UnbalancedRecordComparesTheNegativeSequence) {
  // The bench record of a 0.5 pu phase-to-phase dip between b and c.
  const std::string unbalanced =
      " --scenario '" + kScenario + "' --set event.0.kind=phase_to_phase --set event.0.phases=bc";
  const Result made = Run("--make-bench-record p2p" + unbalanced + " -o p2p-bench");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const Result r = Run("p2p.cfg" + unbalanced + " -o p2p");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char *text : {"unbalanced, its negative-sequence currents are compared",
                           "negative_active_current", "negative_reactive_current", "verdict: pass"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  const std::string json = Slurp(folder / "p2p/validation.json");
  EXPECT_NE(json.find("\"unbalanced\": true"), std::string::npos) << json;
  EXPECT_NE(json.find("\"negative_reactive_current\": {\"me\": "), std::string::npos) << json;
  // The negative-sequence current is really there to compare: the series
  // holds the measured negative-sequence reactive current of the fault.
  const std::string series = Slurp(folder / "p2p/validation_series.csv");
  EXPECT_NE(series.find("negative_reactive_current_measured [pu]"), std::string::npos);
}

TEST_F(ValidateProgramTest, HalvedReactiveGainFailsInTheFaultOnly) {
  const Result r =
      Run("dip.cfg --scenario '" + kScenario + "' --set controller.lv_reactive_gain=1.25 -o wrong");
  ASSERT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("failed: fault_steady reactive_current MAE"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("verdict: FAIL"), std::string::npos);
  EXPECT_EQ(r.out.find("failed: pre_fault"), std::string::npos) << r.out;
}

TEST_F(ValidateProgramTest, BadInputIsRefusedBeforeAnythingRuns) {
  std::ofstream(folder / "amps.csv") << "time [s],va [V],vb [V],vc [A]\n0,1,2,3\n0.001,1,2,3\n";
  // The bench record as if made on a 60 Hz grid.
  std::string cfg = Slurp(folder / "dip.cfg");
  cfg.replace(cfg.find("\r\n50\r\n"), 6, "\r\n60\r\n");
  std::ofstream(folder / "dip60.cfg", std::ios::binary) << cfg;
  std::filesystem::copy_file(folder / "dip.dat", folder / "dip60.dat",
                             std::filesystem::copy_options::overwrite_existing);
  struct Case {
    std::string arguments;
    const char *message;
  };
  const Case cases[] = {
      {"missing.cfg", "missing.cfg: cannot open the configuration file; nothing was run"},
      {"amps.csv --channels va,vb,vc,va,vb,vc", "channel 'vc' is in 'A', a voltage in V"},
      {"dip.cfg --channels a,b,c", "--channels takes six names"},
      {"dip60.cfg", "dip60.cfg: line frequency 60.000000 Hz, the scenario's grid is 50"},
      {"dip.cfg --measured-at moon", "--measured-at 'moon': poc or source"},
      {"dip.cfg --tolerances missing.toml", "missing.toml: cannot open the tolerance file"},
      {"dip.cfg --low-pass 0", "--low-pass '0': a cutoff in Hz from 1 to 4000"},
      {"dip.cfg --low-pass 15kHz", "--low-pass '15kHz': a cutoff in Hz from 1 to 4000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result r = Run(c.arguments);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace tarvelo

// `tarvelo check --grid-code`: one verdict per code, which no expected
// failure hides, and the exit status that follows the codes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace tarvelo {
namespace {

struct CheckCase {
  const char *arguments;
  int exitCode;
  std::vector<const char *> lines;  // each found in the output
};

TEST(CheckVerdict, ExitStatusFollowsTheCodesAndNoExpectedFailureHidesThem) {
  const CheckCase cases[] = {
      // A swell to 1.25 pu for 2 s: category II asks for a trip within 160 ms.
      {"swell_120 --set event.0.retained_at_connection=1.25 --set 'event.0.duration=2 s' "
       "--grid-code ieee1547_2018_cat2",
       1,
       {"swell_120                    PASS", "ieee1547_2018_cat2: NOT COMPLIANT (1 point)",
        "must trip within 160 ms", "NOT COMPLIANT with IEEE 1547-2018, category II"}},
      // An expected failure of the controller's own criteria stays XFAIL;
      // the code's verdict beside it is not hidden.
      {"frequency_475 --grid-code entsoe_rfg_ppm",
       1,
       {"frequency_475                XFAIL", "entsoe_rfg_ppm: NOT COMPLIANT (1 point)",
        "1 scenario: 0 passed, 0 failed, 1 expected failure, 0 unexpected passes",
        "NOT COMPLIANT with EU network code RfG"}},
      {"ieee1547_cat2_lv_065 --grid-code ieee1547_2018_cat2",
       1,
       {"XFAIL", "mandatory operation for 3 s to 5 s", "NOT COMPLIANT with IEEE 1547-2018"}},
      // Without a code the scenario's expected failure decides, as before.
      {"frequency_475", 0, {"1 scenario: 0 passed, 0 failed, 1 expected failure, 0 unexpected"}},
      // Met: the 0.45 pu sag rides through; 50 Hz machine, so no frequency point.
      {"ieee1547_cat2_lv_045 --grid-code nerc_prc024_3",
       0,
       {"nerc_prc024_3: compliant (1 point)",
        "compliant with NERC PRC-024-3 (nerc_prc024_3): 1 "
        "point, 1 compliant"}},
      // A frequency table of 60 Hz against this 50 Hz machine.
      {"frequency_515 --grid-code nerc_prc024_3", 0, {"nerc_prc024_3: not applicable (1 point)"}},
      // Bad input.
      {"default --grid-code ieee2800_2022", 2, {"is a template without values"}},
      {"default --grid-code nonesuch", 2, {"no built-in grid code of that name"}},
  };
  for (const CheckCase &c : cases) {
    const std::filesystem::path folder = testing_support::MakeTemporaryFolder("tarvelo-verdict");
    const testing_support::ProgramResult r =
        testing_support::RunProgram(folder, std::string("check ") + c.arguments + " -o out");
    const std::string out = r.out + r.err;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments << "\n" << out;
    for (const char *line : c.lines)
      EXPECT_NE(out.find(line), std::string::npos) << c.arguments << ": " << line << "\n" << out;
    testing_support::RemoveFolder(folder);
  }
}

}  // namespace
}  // namespace tarvelo

// The `tarvelo` program's own options and messages, run as a user runs it:
// version, scenario mistakes, --set, the library option, console text.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "console_text.h"
#include "support/program_run.h"

namespace tarvelo {
namespace {

using testing_support::ProgramResult;
using testing_support::Slurp;

// A fresh folder, removed afterwards; commands run inside it.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = testing_support::MakeTemporaryFolder("tarvelo-cli"); }
  void TearDown() override { testing_support::RemoveFolder(folder); }

  using Result = ProgramResult;
  Result Run(const std::string &arguments) {
    return testing_support::RunProgram(folder, arguments);
  }
  void Write(const std::string &name, const std::string &text) {
    std::ofstream(folder / name) << text;
  }

  std::filesystem::path folder;
};

constexpr const char *kShortRun =
    "duration = \"0.3 s\"\n"
    "[[command]]\ntime = 0\nrun = 1\nmode = 2\n"
    "[[event]]\nkind = \"voltage\"\nstart = \"0.2 s\"\nmagnitude = 0.5\n";

TEST_F(ProgramTest, VersionIsTheProjectVersion) {
  const std::string cmake = Slurp(std::filesystem::path(TARVELO_SOURCE_DIR) / "CMakeLists.txt");
  std::smatch version;
  ASSERT_TRUE(
      std::regex_search(cmake, version, std::regex(R"(project\(Tarvelo[^)]*VERSION ([0-9.]+)\))")));
  const Result r = Run("--version");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "tarvelo " + version[1].str() + "\n");
}

TEST_F(ProgramTest, SimSaysAFolderIsAFolder) {
  std::filesystem::create_directory(folder / "cases");
  Write("cases/a.toml", kShortRun);
  const Result r = Run("sim cases");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err,
            "tarvelo sim: cases: is a folder, not a scenario file (give a .toml file or the name "
            "of a built-in "
            "scenario; the folder holds a.toml)\n");
}

TEST_F(ProgramTest, SimListsTheBuiltInScenariosWithTheirDescriptions) {
  const Result r = Run("sim --list");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("default                  start-up, connection, ramp to 1 pu, 0.5 pu sag of "
                       "150 ms, recovery\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nweak_grid_scr2           weak grid"), std::string::npos) << r.out;
}

TEST_F(ProgramTest, SimReportsEveryMistakeWithItsPlaceBeforeRunning) {
  Write("bad.toml",
        "duration = \"1 s\"\n"
        "[plant]\ngrid_frequency = 60\nfilter_inductance = \"85 uF\"\n"
        "[[command]]\ntime = 0\nrun = 1\n"
        "[record]\ninterval = \"70 us\"\n");
  const Result r = Run("sim bad.toml --no-plots");
  EXPECT_EQ(r.exitCode, 2);
  const std::vector<std::string> expected = {
      "tarvelo sim: bad.toml:3:18: grid_frequency 60 Hz: the controller is built for 50 Hz grids",
      "tarvelo sim: bad.toml:4:21: filter_inductance: wrong unit 'uF'",
      "tarvelo sim: bad.toml:9:12: interval: 70 us is not a whole number of 50 us controller "
      "steps"};
  std::size_t at = 0;
  for (const auto &line : expected) {
    const std::size_t found = r.err.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\nin\n" << r.err;
    at = found == std::string::npos ? at : found;
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "sim-out")) << "nothing runs after a mistake";
}

TEST_F(ProgramTest, SetChangesAScenarioValueAndNamesItsArgumentWhenWrong) {
  Write("short.toml", kShortRun);
  Result r =
      Run("sim short.toml --no-plots --no-csv -o out --set \"duration=0.25 s\" --set "
          "event.0.magnitude=0.4");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("scenario: short (0.250 s simulated)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sag to 0.4 pu"), std::string::npos) << r.out;

  r = Run("sim short.toml --no-plots -o out --set plant.short_circuit_ratio=-3");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("tarvelo sim: --set plant.short_circuit_ratio=-3: [plant]: "
                       "short_circuit_ratio must be positive"),
            std::string::npos)
      << r.err;
  r = Run("check short.toml -o out --set event.3.start=1");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("tarvelo check: short.toml: --set event.3.start=1: 'event' has 1 elements"),
            std::string::npos)
      << r.err;
  // An index beyond 64 bits is past the end, for sim and check alike.
  for (const char *command : {"sim", "check"}) {
    r = Run(std::string(command) + " default -o big --set event.18446744073709551616.start=1");
    EXPECT_EQ(r.exitCode, 2) << command << "\n" << r.err;
    EXPECT_NE(r.err.find("--set event.18446744073709551616.start=1: 'event' has"),
              std::string::npos)
        << r.err;
  }
  r = Run("sim short.toml --set short_circuit_ratio");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("expected KEY=VALUE"), std::string::npos) << r.err;
}

// --unset removes a key, so an event can change its kind on the command line.
TEST_F(ProgramTest, UnsetRemovesAKeySoAnEventCanChangeItsKind) {
  Write("short.toml", kShortRun);
  const std::string fault =
      "sim short.toml --no-plots --no-csv -o out --set event.0.kind=fault --set event.0.phases=bc "
      "--set \"event.0.duration=50 ms\" ";
  Result r = Run(fault);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("unknown key 'magnitude'"), std::string::npos) << r.err;
  for (const char *removal : {"--unset event.0.magnitude", "--set event.0.magnitude="}) {
    r = Run(fault + removal + " --force");
    EXPECT_EQ(r.exitCode, 0) << removal << "\n" << r.err;
  }
  r = Run("sim short.toml -o out --unset event.0.magnitude=1");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("tarvelo sim: --unset event.0.magnitude=1: expected KEY"), std::string::npos)
      << r.err;
}

// One scenario that refuses a change is reported as an input error for
// that scenario; the others still run and the exit status says so.
TEST_F(ProgramTest, CheckContinuesPastAScenarioThatRefusesAChange) {
  Write("short.toml", kShortRun);
  Write("calm.toml", "duration = \"0.3 s\"\n[[command]]\ntime = 0\nrun = 1\nmode = 2\n");
  const Result r = Run("check short.toml calm.toml -o out --set event.0.magnitude=0.6");
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("tarvelo check: calm.toml: "), std::string::npos) << r.err;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\nshort +(PASS|FAIL) "))) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\ncalm +INPUT "))) << r.out;
  EXPECT_NE(r.out.find("    input error: --set: [[event]] needs a kind"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("2 scenarios:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(", 1 input error ("), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(folder / "out/short/summary.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder / "out/calm"));
}

// Results stay in the output folder and are never overwritten unasked.
TEST_F(ProgramTest, OutputStaysInItsFolderAndIsNotOverwritten) {
  // A file named "...toml" has the stem "..": it would name the folder above.
  Write("...toml", kShortRun);
  Result r = Run("sim ...toml --no-plots");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("...toml: the file name '..' cannot name the output folder"),
            std::string::npos)
      << r.err;
  std::filesystem::create_directories(folder / "keep");
  Write("keep/summary.txt", "kept\n");
  r = Run("check ...toml -o keep/out");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(Slurp(folder / "keep/summary.txt"), "kept\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "summary.txt"));

  // The default folder: a second run goes beside the first.
  Write("short.toml", kShortRun);
  ASSERT_EQ(Run("sim short.toml --no-plots").exitCode, 0);
  const std::string first = Slurp(folder / "sim-out/short/summary.txt");
  ASSERT_FALSE(first.empty());
  r = Run("sim short.toml --no-plots --set event.0.magnitude=0.3");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("sim-out/short-2"), std::string::npos) << r.out;
  EXPECT_EQ(Slurp(folder / "sim-out/short/summary.txt"), first);
  EXPECT_TRUE(std::filesystem::exists(folder / "sim-out/short-2/summary.txt"));

  // A folder given with -o that holds results: refused, unless --force.
  r = Run("sim short.toml --no-plots -o sim-out/short");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("sim-out/short: already holds results; nothing was run and nothing "
                       "overwritten (give --force"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Slurp(folder / "sim-out/short/summary.txt"), first);
  r = Run("sim short.toml --no-plots --no-csv -o sim-out/short --force --set \"duration=0.25 s\"");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(Slurp(folder / "sim-out/short/summary.txt"), first);
  r = Run("check short.toml -o sim-out/short-2");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("already holds results"), std::string::npos) << r.err;
}

// Files without end (a device, a pipe) are read up to a stated size.
TEST_F(ProgramTest, EndlessInputFilesAreRefusedAtTheirLimit) {
  for (const char *arguments : {"sim /dev/zero", "check default --grid-code /dev/zero"}) {
    const Result r = Run(arguments);
    EXPECT_EQ(r.exitCode, 2) << arguments;
    EXPECT_NE(r.err.find("/dev/zero: longer than 4 MiB, the most this reader takes; nothing was "
                         "read"),
              std::string::npos)
        << arguments << "\n"
        << r.err;
  }
}

TEST_F(ProgramTest, AnEventAfterTheEndIsAWarning) {
  Write("short.toml", kShortRun);
  const Result r = Run("sim short.toml --no-plots --no-csv -o out --set \"duration=0.15 s\"");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("tarvelo sim: short.toml:8:9: warning: [[event]] 0 starts at 0.2 s, at or "
                       "after the end of the 0.15 s "
                       "run: it never acts"),
            std::string::npos)
      << r.err;
}

TEST_F(ProgramTest, EveryCommandTakesTheLibraryAsLibraryOrDll) {
  const std::string missing = (folder / "missing" / "Tarvelo_DLL.so").string();
  Write("short.toml", kShortRun);
  for (const char *option : {"--library", "--dll"}) {
    for (const std::string command : {"sim short.toml --no-plots", "check short.toml", "replay"}) {
      const Result r = Run(command + " " + option + " " + missing);
      EXPECT_NE(r.exitCode, 0) << command << " " << option;
      EXPECT_EQ(r.err.find("unknown option"), std::string::npos)
          << command << " " << option << ": " << r.err;
      EXPECT_NE(r.err.find(missing), std::string::npos)
          << command << " " << option << ": " << r.err;
    }
  }
}

TEST_F(ProgramTest, TheControllersConsoleMessageIsShownAsUtf8) {
  Write("short.toml", kShortRun);
  const Result r = Run("sim short.toml --no-plots --no-csv -o out");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("controller console (controller_console.txt):\n  执行终止函数\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Slurp(folder / "out" / "controller_console.txt"), "执行终止函数\n");
  // The bytes as the library printed them, GBK.
  EXPECT_EQ(Slurp(folder / "out" / "controller_console.raw"),
            "\xD6\xB4\xD0\xD0\xD6\xD5\xD6\xB9\xBA\xAF\xCA\xFD\n");
  const Result replay = Run("replay -o replay.csv");
  ASSERT_EQ(replay.exitCode, 0) << replay.err;
  EXPECT_EQ(replay.out, "执行终止函数\n");
}

TEST_F(ProgramTest, CompareOverlaysRunsInOneFigure) {
  if (std::system("/usr/bin/python3 -c 'import matplotlib, numpy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no matplotlib for /usr/bin/python3";
  }
  Write("short.toml", kShortRun);
  ASSERT_EQ(Run("sim short.toml --no-plots -o base").exitCode, 0);
  ASSERT_EQ(Run("sim short.toml --no-plots -o deep --set event.0.magnitude=0.2").exitCode, 0);
  Result r = Run("compare base deep -o both.png --from 0.15 --to 0.3");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string png = Slurp(folder / "both.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The CSV record inside a folder, or the record itself.
  r = Run("compare base/short.csv deep --signals out_voltage_pu,grid_voltage_a -o two.png");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(folder / "two.png"));

  r = Run("compare base deep --signals out_voltage_pu,no_such_signal");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("tarvelo compare: no record has a signal 'no_such_signal'"),
            std::string::npos)
      << r.err;
  r = Run("compare base");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("give two runs or more"), std::string::npos) << r.err;
  r = Run("compare base nowhere");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("nowhere: no such run folder or record"), std::string::npos) << r.err;
  // The meter at the connection by default, not the controller's own
  // readings (the SVG keeps its text).
  r = Run("compare base deep -o meter.svg");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string svg = Slurp(folder / "meter.svg");
  for (const char *name : {"poc_voltage_pos", "poc_active_power", "poc_reactive_current"})
    EXPECT_NE(svg.find(name), std::string::npos) << name;
  EXPECT_EQ(svg.find("out_voltage_pu"), std::string::npos);
  // A span that draws nothing, or a figure that cannot be written, is an
  // error, not an empty figure and exit status 0.
  struct Refusal {
    const char *arguments;
    const char *message;
  };
  const Refusal refusals[] = {
      {"compare base deep --from 20 --to 30",
       "20 to 30 s is outside the records, which cover 0 to 0.2998 s"},
      {"compare base deep --from 0.3 --to 0.15", "--from 0.3 s is not before --to 0.15 s"},
      {"compare base deep -o /nonexistent/folder/x.png",
       "cannot write '/nonexistent/folder/x.png'"},
      // A damaged record: one line naming it, without the reader's advice.
      {"compare base ragged.csv", "ragged.csv: the number of columns changed"},
  };
  Write("ragged.csv", "time [s],poc_voltage_pos [pu]\n0,1\n0.1\n");
  for (const Refusal &refusal : refusals) {
    r = Run(refusal.arguments);
    EXPECT_EQ(r.exitCode, 2) << refusal.arguments;
    EXPECT_NE(r.err.find(refusal.message), std::string::npos) << refusal.arguments << "\n" << r.err;
    EXPECT_EQ(r.err.find("Traceback"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line:\n" << r.err;
  }
}

TEST_F(ProgramTest, PlotDrawsChosenSignalsOfOneRunInAnyRecordFormat) {
  if (std::system("/usr/bin/python3 -c 'import matplotlib, numpy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no matplotlib for /usr/bin/python3";
  }
  Write("short.toml", kShortRun);
  // Each format alone: --comtrade writes no CSV.
  struct Format {
    const char *options;
    const char *record;
    const char *absent;
  };
  const Format formats[] = {
      {"--format csv.gz", "one/short.csv.gz", "one/short.csv"},
      {"--format comtrade", "one/short.dat", "one/short.csv"},
      {"--comtrade", "one/short.cfg", "one/short.csv"},
  };
  for (const Format &f : formats) {
    std::filesystem::remove_all(folder / "one");
    Result r = Run(std::string("sim short.toml --no-plots -o one ") + f.options);
    ASSERT_EQ(r.exitCode, 0) << f.options << "\n" << r.err;
    EXPECT_TRUE(std::filesystem::exists(folder / f.record)) << f.options;
    EXPECT_FALSE(std::filesystem::exists(folder / f.absent)) << f.options;
  }
  EXPECT_NE(Slurp(folder / "one" / "short.cfg").find("BINARY"), std::string::npos);
  ASSERT_EQ(Run("sim short.toml --no-plots -o plain").exitCode, 0);
  ASSERT_EQ(Run("sim short.toml --no-plots -o packed --format csv.gz").exitCode, 0);
  EXPECT_EQ(Slurp(folder / "packed" / "short.csv.gz").substr(0, 2), "\x1f\x8b");

  // Names and patterns, a span, per unit; units on the axes.
  Result r =
      Run("plot plain --signals poc_voltage_pos,grid_voltage_? --from 0.15 --to 0.3 -o si.svg");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string svg = Slurp(folder / "si.svg");
  for (const char *text : {"poc_voltage_pos", "grid_voltage_a", "grid_voltage_c", "[V]", "[pu]"})
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  r = Run("plot plain --signals grid_voltage_a --pu --format svg -o pu.svg");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  svg = Slurp(folder / "pu.svg");
  EXPECT_NE(svg.find("[pu]"), std::string::npos);
  EXPECT_EQ(svg.find("[V]"), std::string::npos);
  // Every format read, side by side; PDF as well.
  r = Run("plot plain packed one/short.cfg --signals poc_reactive_current --format pdf");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Slurp(folder / "plot.pdf").substr(0, 5), "%PDF-");

  struct Refusal {
    const char *arguments;
    const char *message;
  };
  const Refusal refusals[] = {
      {"plot plain --signals poc_voltge_pos",
       "tarvelo plot: no record has a signal 'poc_voltge_pos'; close names: poc_voltage_pos"},
      {"plot plain --signals 'nothing_*'", "no record has a signal 'nothing_*'"},
      {"plot plain --format gif", "--format gif: expected png, svg or pdf"},
      {"plot plain -o figure.jpg", "figure.jpg: the figure must end in .png, .svg or .pdf"},
      {"plot plain --format pdf -o x.png", "-o x.png does not end in .pdf"},
      {"plot", "tarvelo plot: which run?"},
      {"sim short.toml --format npz", "--format npz: expected csv, csv.gz or comtrade"},
  };
  for (const Refusal &refusal : refusals) {
    r = Run(refusal.arguments);
    EXPECT_EQ(r.exitCode, 2) << refusal.arguments;
    EXPECT_NE(r.err.find(refusal.message), std::string::npos) << refusal.arguments << "\n" << r.err;
    EXPECT_EQ(r.err.find("Traceback"), std::string::npos) << r.err;
  }
}

TEST(ConsoleText, GbkMessagesDecodeToUtf8) {
  struct Case {
    std::string gbk;
    std::string utf8;
  };
  const Case cases[] = {
      {"\xD6\xB4\xD0\xD0\xD6\xD5\xD6\xB9\xBA\xAF\xCA\xFD\n", "执行终止函数\n"},
      {"Tnow:0.250000,  \xB4\xE6\xB4\xA2\xC7\xF8\xB4\xED\xCE\xF3!\n",
       "Tnow:0.250000,  存储区错误!\n"},
      {"plain ASCII, 1.5e-3\r\n", "plain ASCII, 1.5e-3\r\n"},
      {"", ""},
      // A character outside the messages, a lone lead byte, an invalid byte.
      {"\xC4\xE3ok", "\xEF\xBF\xBDok"},
      {"ok\xD6", "ok\xEF\xBF\xBD"},
      {"\x80x\xFF", "\xEF\xBF\xBDx\xEF\xBF\xBD"},
  };
  for (const Case &c : cases) EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8) << c.gbk;
}

// tarvelo info --cigre: the model library's metadata as an EMT tool reads
// it, every parameter of the table among it; a library that cannot be
// loaded is named and fails the command.
TEST_F(ProgramTest, InfoPrintsTheIeeeCigreMetadata) {
  const Result ok = Run("info --cigre");
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  for (const char *text : {"Sample time:     5", "Mode:            EMT", "Inputs (22)",
                           "Outputs (22)", "hv_reference_level", "lv_reactive_gain"}) {
    EXPECT_NE(ok.out.find(text), std::string::npos) << text << "\n" << ok.out;
  }
  const Result missing = Run("info --cigre --library /nonexistent/Tarvelo_CIGRE.so");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("/nonexistent/Tarvelo_CIGRE.so"), std::string::npos) << missing.err;
  EXPECT_EQ(Run("info").exitCode, 2);
  const Result noValue = Run("info --cigre --library");
  EXPECT_EQ(noValue.exitCode, 2);
  EXPECT_NE(noValue.err.find("--library needs a value"), std::string::npos) << noValue.err;
}

// A job count that is not a whole positive number is refused, not read as 1.
TEST_F(ProgramTest, CheckRefusesAJobCountThatIsNotANumber) {
  for (const char *jobs : {"abc", "0", "-3", "2x"}) {
    const Result r = Run(std::string("check default -j ") + jobs);
    EXPECT_EQ(r.exitCode, 2) << jobs;
    EXPECT_NE(r.err.find("takes a whole number of jobs"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace tarvelo

namespace tarvelo {
namespace {

// A dip at 1.4 s: a steady start begins at 0.4 s.
constexpr const char *kLateDip =
    "duration = \"1.6 s\"\n"
    "[[command]]\ntime = 0\nrun = 1\nmode = 2\n"
    "[[event]]\nkind = \"voltage\"\nstart = \"1.4 s\"\nmagnitude = 0.5\n";

class SteadyStartProgram : public ::testing::Test {
 protected:
  void SetUp() override { folder = testing_support::MakeTemporaryFolder("tarvelo-steady"); }
  void TearDown() override { testing_support::RemoveFolder(folder); }
  ProgramResult Run(const std::string &arguments) {
    return testing_support::RunProgram(folder, arguments);
  }
  std::string FirstLine(const std::string &file) {
    const std::string text = Slurp(folder / file);
    return text.substr(0, text.find('\n'));
  }
  std::filesystem::path folder;
};

TEST_F(SteadyStartProgram, TheRecordSaysWhereTheRunBegan) {
  std::ofstream(folder / "dip.toml") << kLateDip;
  std::ofstream(folder / "running.toml") << kLateDip << "[initial]\nstate = \"running\"\n";
  const std::string cache = " --steady-cache '" + (folder / "cache").string() + "'";
  const ProgramResult made = Run("sim dip.toml --no-plots -o a --from-steady" + cache);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(FirstLine("a/summary.txt"),
            "start: from the steady state at 0.400 s (saved state made)");
  // The record begins there too (its first row after the header).
  const std::string csv = Slurp(folder / "a" / "dip.csv");
  const size_t row = csv.find('\n') + 1;
  EXPECT_EQ(csv.substr(row, csv.find(',', row) - row).rfind("0.4", 0), 0u) << csv.substr(0, 300);
  // The scenario's own [initial] state does the same, reading the saved state.
  const ProgramResult read = Run("sim running.toml --no-plots --no-csv -o b" + cache);
  ASSERT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(FirstLine("b/summary.txt"),
            "start: from the steady state at 0.400 s (saved state read)");
  const ProgramResult standstill = Run("sim dip.toml --no-plots --no-csv -o c");
  ASSERT_EQ(standstill.exitCode, 0) << standstill.err;
  EXPECT_EQ(FirstLine("c/summary.txt").rfind("scenario: ", 0), 0u);  // as it always was
  EXPECT_EQ(Slurp(folder / "c" / "controller_console.txt"),
            Slurp(folder / "b" / "controller_console.txt"));
  // A damaged saved state: one line, and the run goes on.
  for (const auto &entry : std::filesystem::directory_iterator(folder / "cache"))
    std::filesystem::resize_file(entry.path(), 100);
  const ProgramResult damaged = Run("sim dip.toml --no-plots --no-csv -o d --from-steady" + cache);
  ASSERT_EQ(damaged.exitCode, 0) << damaged.err;
  EXPECT_NE(damaged.err.find("' refused ("), std::string::npos) << damaged.err;
  EXPECT_NE(damaged.err.find("): made again from standstill and replaced"), std::string::npos)
      << damaged.err;
  EXPECT_EQ(std::count(damaged.err.begin(), damaged.err.end(), '\n'), 1) << damaged.err;
  EXPECT_EQ(FirstLine("d/summary.txt"),
            "start: from the steady state at 0.400 s (saved state made)");
}

TEST_F(SteadyStartProgram, RefusesALibraryItDoesNotRun) {
  std::ofstream(folder / "dip.toml") << kLateDip;
  const std::string other = (folder / "Tarvelo_DLL.so").string();
  std::filesystem::copy_file(TARVELO_DLL_PATH, other);
  for (const std::string command :
       {"sim dip.toml --no-plots -o x", "sweep case dip.toml", "check dip.toml -o y"}) {
    const ProgramResult r = Run(command + " --from-steady --library '" + other + "'");
    EXPECT_EQ(r.exitCode, 2) << command;
    EXPECT_NE(r.err.find("is not the one built with it"), std::string::npos) << command << r.err;
  }
  const ProgramResult noValue = Run("sim dip.toml --steady-cache");
  EXPECT_EQ(noValue.exitCode, 2);
  EXPECT_NE(noValue.err.find("--steady-cache needs a value"), std::string::npos) << noValue.err;
}

}  // namespace
}  // namespace tarvelo

// Finding a run's record: a record file itself, or the one record in a run
// folder in any format, beside the tables other commands write there.
#include "run/run_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarvelo::sim {
namespace {

class RunRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder =
        std::filesystem::temp_directory_path() / ("tarvelo_run_record_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  void Touch(const std::vector<std::string> &names) {
    for (const auto &name : names) std::ofstream(folder / name) << "x";
  }
  std::filesystem::path folder;
};

TEST_F(RunRecordTest, FindsTheOneRecordOfAFolderInAnyFormat) {
  struct Case {
    std::vector<std::string> files;
    const char *found;
    RecordFormat format;
  };
  const Case cases[] = {
      {{"run.csv", "run_fine.csv", "pq_harmonics.csv", "summary.txt"},
       "run.csv",
       RecordFormat::CSV},
      {{"run.csv.gz", "pq_interharmonics.csv"}, "run.csv.gz", RecordFormat::CSV_GZIP},
      {{"run.cfg", "run.dat", "overview.png"}, "run.cfg", RecordFormat::COMTRADE},
      // The same record twice: the text first.
      {{"run.cfg", "run.dat", "run.csv"}, "run.csv", RecordFormat::CSV},
      {{"run.cfg", "run.dat", "run.csv.gz"}, "run.csv.gz", RecordFormat::CSV_GZIP},
  };
  for (const Case &c : cases) {
    SetUp();
    Touch(c.files);
    RunRecord record;
    std::string error;
    ASSERT_TRUE(FindRunRecord(folder.string(), &record, &error)) << c.found << ": " << error;
    EXPECT_EQ(std::filesystem::path(record.path).filename(), c.found);
    EXPECT_EQ(record.format, c.format) << c.found;
    EXPECT_EQ(record.folder, folder.string());
  }
}

TEST_F(RunRecordTest, RefusesAFolderWithNoneOrSeveralAndAnythingElse) {
  struct Case {
    std::vector<std::string> files;
    std::string run;  // relative to the folder
    const char *message;
  };
  const Case cases[] = {
      {{"summary.txt", "run_fine.csv"}, "", ": no record in the folder"},
      {{"a.csv", "b.csv.gz"}, "", ": more than one record in the folder; name the one to read"},
      {{"notes.txt"},
       "notes.txt",
       ": not a run's record (expected .csv, .csv.gz or a COMTRADE .cfg)"},
      {{}, "nowhere", "nowhere: no such run folder or record"},
  };
  for (const Case &c : cases) {
    SetUp();
    Touch(c.files);
    RunRecord record;
    std::string error;
    EXPECT_FALSE(FindRunRecord((folder / c.run).string(), &record, &error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST_F(RunRecordTest, ARecordFileIsTakenAsItIs) {
  Touch({"a.csv.gz", "b.csv"});
  RunRecord record;
  std::string error;
  ASSERT_TRUE(FindRunRecord((folder / "a.csv.gz").string(), &record, &error)) << error;
  EXPECT_EQ(record.format, RecordFormat::CSV_GZIP);
  EXPECT_EQ(record.folder, folder.string());
  RecordFormat format = RecordFormat::CSV;
  EXPECT_TRUE(ParseRecordFormat("comtrade", &format, &error));
  EXPECT_EQ(format, RecordFormat::COMTRADE);
  EXPECT_FALSE(ParseRecordFormat("npz", &format, &error));
  EXPECT_EQ(error, "--format npz: expected csv, csv.gz or comtrade");
}

}  // namespace
}  // namespace tarvelo::sim

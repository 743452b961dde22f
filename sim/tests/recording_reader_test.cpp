// The recording readers: COMTRADE 1999 and 2013 in each data format, the
// simulator's own COMTRADE output read back, CSV recordings, and the faults
// each reader must refuse with the file and line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "record/record_columns.h"
#include "run/comtrade_recorder.h"
#include "validation/comtrade_reader.h"
#include "validation/csv_recording_reader.h"

namespace tarvelo::sim {
namespace {

class RecordingReader : public testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("tarvelo_recording_reader_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string Write(const std::string &name, const std::string &text) {
    const std::string path = (folder / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::filesystem::path folder;
};

// Two analogue channels: a voltage in kV on the primary side and a current
// stated on the secondary side of a 1000/1 A transformer, one status channel.
std::string Config(const std::string &revision, const std::string &format, const std::string &rates,
                   const std::string &start = "01/01/2020,00:00:00.000000",
                   const std::string &trigger = "01/01/2020,00:00:00.001000",
                   const std::string &timemult = "1") {
  return "test bench,rec1," + revision +
         "\r\n3,2A,1D\r\n"
         "1,VA,A,,kV,0.01,0.5,0,-32767,32767,20,0.4,P\r\n"
         "2,IA,A,,A,0.001,0,0,-32767,32767,1000,1,S\r\n"
         "1,BRK,,,0\r\n50\r\n" +
         rates + start + "\r\n" + trigger + "\r\n" + format + "\r\n" + timemult + "\r\n" +
         // 2013 adds the time code and time quality lines, which the times do not need.
         (revision == "2013" ? "+1,+1\r\nF,0\r\n" : "");
}

// The values the fixtures hold: VA = 0.01 x + 0.5 kV, IA = 0.001 x A x 1000.
void ExpectFixtureValues(const Recording &r) {
  ASSERT_EQ(r.analog.size(), 2u);
  EXPECT_EQ(r.analog[0].unit, "V");
  EXPECT_EQ(r.analog[1].unit, "A");
  ASSERT_EQ(r.analog[0].values.size(), 3u);
  EXPECT_DOUBLE_EQ(r.analog[0].values[0], (0.01 * 100 + 0.5) * 1000.0);
  EXPECT_DOUBLE_EQ(r.analog[0].values[2], (0.01 * -200 + 0.5) * 1000.0);
  EXPECT_DOUBLE_EQ(r.analog[1].values[1], 0.001 * 300 * 1000.0);
  EXPECT_DOUBLE_EQ(r.frequency, 50.0);
}

TEST_F(RecordingReader, Ascii1999WithSampleRateAndScaling) {
  const std::string cfg = Write("a.cfg", Config("1999", "ASCII", "1\r\n4000,3\r\n"));
  // Time stamps disagree with the rate on purpose: the rate governs.
  Write("a.dat", "1,0,100,50,0\r\n2,999,150,300,1\r\n3,7,-200,-10,1\r\n");
  Recording r;
  std::string error;
  ASSERT_TRUE(ReadComtrade(cfg, &r, &error)) << error;
  ExpectFixtureValues(r);
  EXPECT_EQ(r.revision, 1999);
  EXPECT_DOUBLE_EQ(r.time[1], 250e-6);
  EXPECT_DOUBLE_EQ(r.time[2], 500e-6);
  EXPECT_NEAR(r.triggerTime, 1e-3, 1e-12);
}

TEST_F(RecordingReader, MultipleRatesContinueTheTimeBase) {
  const std::string cfg = Write("m.cfg", Config("1999", "ASCII", "2\r\n1000,2\r\n4000,3\r\n"));
  Write("m.dat", "1,0,100,50,0\r\n2,0,150,300,1\r\n3,0,-200,-10,1\r\n");
  Recording r;
  std::string error;
  ASSERT_TRUE(ReadComtrade(cfg, &r, &error)) << error;
  EXPECT_DOUBLE_EQ(r.time[1], 1e-3);
  EXPECT_DOUBLE_EQ(r.time[2], 1e-3 + 250e-6);
}

// One binary sample: n, time stamp, the analogue values, one status word.
template <typename T>
void AppendSample(std::string *out, std::uint32_t n, std::uint32_t stamp, T va, T ia) {
  auto put = [&](const void *p, std::size_t size) {
    const auto *b = static_cast<const unsigned char *>(p);
    for (std::size_t k = 0; k < size; ++k) out->push_back(static_cast<char>(b[k]));
  };
  put(&n, 4);  // little-endian host, as the format is
  put(&stamp, 4);
  put(&va, sizeof va);
  put(&ia, sizeof ia);
  const std::uint16_t status = 1;
  put(&status, 2);
}

template <typename T>
std::string BinaryData(std::uint32_t step) {
  std::string out;
  AppendSample<T>(&out, 1, 0, T(100), T(50));
  AppendSample<T>(&out, 2, step, T(150), T(300));
  AppendSample<T>(&out, 3, 2 * step, T(-200), T(-10));
  return out;
}

// The second sample's current carries the 16-bit missing mark 0x8000.
std::string BinaryWithMissingCurrent() {
  std::string out;
  AppendSample<std::int16_t>(&out, 1, 0, 100, 50);
  AppendSample<std::int16_t>(&out, 2, 250, 150, INT16_MIN);
  AppendSample<std::int16_t>(&out, 3, 500, -200, -10);
  return out;
}

TEST_F(RecordingReader, BinaryFormatsWithTimeStampsAndTimeMultiplier) {
  struct Case {
    const char *format;
    std::string data;
  };
  // Time stamps of 125 counts, x 2 (timemult) x 1 us.
  const std::vector<Case> cases{{"BINARY", BinaryData<std::int16_t>(125)},
                                {"BINARY32", BinaryData<std::int32_t>(125)},
                                {"FLOAT32", BinaryData<float>(125)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    const std::string cfg =
        Write(std::string("b_") + c.format + ".cfg",
              Config("2013", c.format, "0\r\n0,3\r\n", "01/01/2020,00:00:00.000000",
                     "01/01/2020,00:00:00.000250", "2"));
    Write(std::string("b_") + c.format + ".dat", c.data);
    Recording r;
    std::string error;
    ASSERT_TRUE(ReadComtrade(cfg, &r, &error)) << error;
    ExpectFixtureValues(r);
    EXPECT_EQ(r.revision, 2013);
    EXPECT_DOUBLE_EQ(r.time[2], 500e-6);
    EXPECT_NEAR(r.triggerTime, 250e-6, 1e-12);
  }
}

TEST_F(RecordingReader, NanosecondStampsIn2013) {
  const std::string cfg =
      Write("ns.cfg", Config("2013", "BINARY", "0\r\n0,3\r\n", "01/01/2020,00:00:00.000000000",
                             "01/01/2020,00:00:00.000000000", "1"));
  Write("ns.dat", BinaryData<std::int16_t>(250000));
  Recording r;
  std::string error;
  ASSERT_TRUE(ReadComtrade(cfg, &r, &error)) << error;
  EXPECT_DOUBLE_EQ(r.time[1], 250e-6);
}

TEST_F(RecordingReader, ReadsTheSimulatorsOwnComtrade) {
  // ASCII: 1126 V in 2 x 99998 counts; BINARY: in 2 x 32767 counts.
  for (const bool binary : {false, true}) {
    ComtradeRecorder recorder;
    StartComtrade(&recorder,
                  {FindRecordColumn("grid_voltage_a"), FindRecordColumn("breaker_closed")}, 1);
    recorder.binary = binary;
    for (int n = 0; n < 40; ++n) {
      StepRecord step;
      step.time = n * 50e-6;
      step.plant.gridVoltage = {563.0 * std::sin(0.3 * n), 0.0, 0.0};
      step.plant.breakerClosed = n > 10;
      RecordComtradeStep(&recorder, step);
    }
    const std::string stem = (folder / (binary ? "binary" : "ascii")).string();
    std::string error;
    ASSERT_TRUE(WriteComtrade(recorder, stem, "station", 50.0, 1e-3, &error)) << error;
    if (binary) {
      // Sample number, time stamp, one channel, one word of flags.
      EXPECT_EQ(std::filesystem::file_size(stem + ".dat"), 40u * (4 + 4 + 2 + 2));
    }
    Recording r;
    ASSERT_TRUE(ReadComtrade(stem + ".cfg", &r, &error)) << error;
    ASSERT_EQ(r.analog.size(), 1u);
    EXPECT_EQ(r.analog[0].name, "grid_voltage_a");
    EXPECT_NEAR(r.triggerTime, 1e-3, 1e-9);
    ASSERT_EQ(r.time.size(), 40u) << binary;
    for (int n = 0; n < 40; ++n) {
      EXPECT_NEAR(r.time[n], n * 50e-6, 1e-12);
      EXPECT_NEAR(r.analog[0].values[n], 563.0 * std::sin(0.3 * n), binary ? 0.02 : 0.01) << n;
    }
  }
}

TEST_F(RecordingReader, RefusesBrokenRecordsNamingFileAndLine) {
  const std::string goodCfg = Config("1999", "ASCII", "0\r\n0,3\r\n");
  const std::string goodDat = "1,0,100,50,0\r\n2,250,150,300,1\r\n3,500,-200,-10,1\r\n";
  struct Case {
    const char *what;
    std::string cfg, dat;
    std::string message;  // expected in the error, after the file name
  };
  std::string noRevision = goodCfg;
  noRevision.replace(noRevision.find(",1999"), 5, "");
  std::string badCount = goodCfg;
  badCount.replace(badCount.find("3,2A"), 4, "4,2A");
  std::string badFlag = goodCfg;
  badFlag.replace(badFlag.find(",1,S"), 4, ",1,X");
  const std::vector<Case> cases{
      {"1991 record", noRevision, goodDat, "a.cfg:1: no revision year"},
      {"channel counts", badCount, goodDat, "a.cfg:2: total 4 is not"},
      {"P/S flag", badFlag, goodDat, "a.cfg:4: primary/secondary flag 'X'"},
      {"truncated cfg", goodCfg.substr(0, goodCfg.find("50\r\n")), goodDat,
       "ends before the line frequency"},
      {"wrong field count", goodCfg, "1,0,100,50,0\r\n2,250,150,0\r\n3,500,-200,-10,1\r\n",
       "a.dat:2: 4 fields, expected 5"},
      {"missing sample", goodCfg, "1,0,100,50,0\r\n2,250,99999,300,1\r\n3,500,-200,-10,1\r\n",
       "a.dat:2: sample of channel 'VA' is marked missing"},
      {"time going back", goodCfg, "1,0,100,50,0\r\n2,250,150,300,1\r\n3,100,-200,-10,1\r\n",
       "a.dat:3: time"},
      {"too few samples", goodCfg, "1,0,100,50,0\r\n2,250,150,300,1\r\n",
       "a.dat:2: ends after 2 samples"},
      {"too many samples", goodCfg, goodDat + "4,750,1,1,1\r\n", "a.dat:4: more samples"},
      {"gap", Config("1999", "ASCII", "0\r\n0,4\r\n"),
       "1,0,1,1,0\r\n2,250,1,1,0\r\n3,500,1,1,0\r\n4,1500,1,1,0\r\n", "a.dat: sample 4: gap"},
      {"2013 empty field", Config("2013", "ASCII", "0\r\n0,3\r\n"),
       "1,0,100,50,0\r\n2,250,,300,1\r\n3,500,-200,-10,1\r\n",
       "a.dat:2: sample of channel 'VA' is marked missing"},
      {"binary missing", Config("2013", "BINARY", "0\r\n0,3\r\n"), BinaryWithMissingCurrent(),
       "a.dat: sample 2 (byte 14): sample of channel 'IA' is marked missing"},
      {"binary size", Config("1999", "BINARY", "0\r\n0,4\r\n"), BinaryData<std::int16_t>(250),
       "a.dat: 42 bytes, the configuration's 4 samples"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cfg = Write("a.cfg", c.cfg);
    Write("a.dat", c.dat);
    Recording r;
    r.station = "kept";
    std::string error;
    EXPECT_FALSE(ReadComtrade(cfg, &r, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(r.station, "kept");  // nothing half read is handed back
  }
}

// A single-file record: the configuration, an information and a header
// section the reader skips, then the data.
std::string SingleFile(const std::string &cfg, const std::string &dataMarker,
                       const std::string &data) {
  return "--- file type: CFG ---\r\n" + cfg +
         "--- file type: INF ---\r\n[Public Record_Information]\r\n"
         "--- file type: HDR ---\r\nbench test, free text\r\n"
         "--- file type: " +
         dataMarker + " ---\r\n" + data;
}

TEST_F(RecordingReader, SingleFileRecordsAsciiAndBinary) {
  const std::string ascii = "1,0,100,50,0\r\n2,250,150,300,1\r\n3,500,-200,-10,1\r\n";
  const std::string binary = BinaryData<std::int16_t>(250);
  const std::string binary32 = BinaryData<std::int32_t>(250);
  struct Case {
    const char *what;
    std::string text;
  };
  const std::vector<Case> cases{
      {"ascii", SingleFile(Config("2013", "ASCII", "0\r\n0,3\r\n"), "DAT ASCII", ascii)},
      {"binary", SingleFile(Config("2013", "BINARY", "0\r\n0,3\r\n"),
                            "DAT BINARY: " + std::to_string(binary.size()), binary)},
      {"binary32 with a line end after the data",
       SingleFile(Config("2013", "BINARY32", "0\r\n0,3\r\n"),
                  "DAT BINARY: " + std::to_string(binary32.size()), binary32 + "\r\n")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("one.cff", c.text);
    Recording r;
    std::string error;
    ASSERT_TRUE(ReadRecording(path, &r, &error)) << error;
    ExpectFixtureValues(r);
    EXPECT_EQ(r.revision, 2013);
    EXPECT_DOUBLE_EQ(r.time[2], 500e-6);
    EXPECT_NEAR(r.triggerTime, 1e-3, 1e-12);
  }
}

TEST_F(RecordingReader, RefusesBrokenSingleFileRecordsNamingTheFault) {
  const std::string cfg = Config("2013", "ASCII", "0\r\n0,3\r\n");
  const std::string binCfg = Config("2013", "BINARY", "0\r\n0,3\r\n");
  const std::string ascii = "1,0,100,50,0\r\n2,250,150,300,1\r\n3,500,-200,-10,1\r\n";
  const std::string binary = BinaryData<std::int16_t>(250);  // 42 bytes
  std::string badFlag = cfg;
  badFlag.replace(badFlag.find(",1,S"), 4, ",1,X");
  struct Case {
    const char *what;
    std::string text;
    std::string message;  // expected in the error
  };
  const std::vector<Case> cases{
      {"separate files' text", cfg, "one.cff:1: does not start with '--- file type: CFG ---'"},
      {"empty", "", "one.cff: empty"},
      {"INF first", "--- file type: INF ---\r\n" + SingleFile(cfg, "DAT ASCII", ascii),
       "one.cff:1: the first section is 'INF'"},
      {"no data section", "--- file type: CFG ---\r\n" + cfg, "ends without a data section"},
      {"unknown section", "--- file type: CFG ---\r\n" + cfg + "--- file type: XYZ ---\r\n",
       "unknown section 'XYZ'"},
      // Configuration faults keep the line numbers of the whole file: the
      // marker is line 1, the flag's channel line 4 of the .cfg is line 5.
      {"configuration fault", SingleFile(badFlag, "DAT ASCII", ascii),
       "one.cff:5: primary/secondary flag 'X'"},
      {"binary marker for ascii data", SingleFile(cfg, "DAT BINARY: 42", binary),
       "binary data section, but the configuration states ASCII"},
      {"ascii marker for binary data", SingleFile(binCfg, "DAT ASCII", binary),
       "ASCII data section, but the configuration states binary"},
      {"no byte count", SingleFile(binCfg, "DAT BINARY", binary), "without its byte count"},
      {"truncated binary", SingleFile(binCfg, "DAT BINARY: 42", binary.substr(0, 30)),
       "states 42 bytes, 30 follow: the record is truncated"},
      {"byte count too small", SingleFile(binCfg, "DAT BINARY: 28", binary),
       "(data section): 28 bytes, the configuration's 3 samples of 14 bytes make 42"},
      {"bytes after the data", SingleFile(binCfg, "DAT BINARY: 42", binary + "xx"),
       "bytes follow the 42 the data section states"},
      {"ascii data line", SingleFile(cfg, "DAT ASCII", "1,0,100,50,0\r\n2,250,150\r\n"),
       // 2013 configuration: 16 lines with the marker, then 4 more markers and lines
       "one.cff:22: 3 fields, expected 5"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("one.cff", c.text);
    Recording r;
    r.station = "kept";
    std::string error;
    EXPECT_FALSE(ReadRecording(path, &r, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(r.station, "kept");
  }
}

TEST_F(RecordingReader, CsvRecordingWithUnitsAndPrefixes) {
  const std::string path = Write("r.csv",
                                 "# bench record\n"
                                 "time [s],v_a [kV],i_a [A]\n"
                                 "0.5,0.5,10\n0.5001,0.25,20\n0.5002,-0.5,30\n");
  Recording r;
  std::string error;
  ASSERT_TRUE(ReadRecording(path, &r, &error)) << error;
  ASSERT_EQ(r.analog.size(), 2u);
  EXPECT_EQ(r.analog[0].unit, "V");
  EXPECT_DOUBLE_EQ(r.analog[0].values[1], 250.0);
  EXPECT_NEAR(r.time[2], 2e-4, 1e-12);  // from the first sample
}

TEST_F(RecordingReader, CsvRefusals) {
  struct Case {
    const char *text;
    const char *message;
  };
  const std::vector<Case> cases{
      {"t,v_a [V]\n0,1\n0.1,2\n", "r.csv:1: first column must be 'time [s]'"},
      {"time [s],v_a\n0,1\n0.1,2\n", "r.csv:1: column 2 'v_a' has no unit"},
      {"time [s],v_a [V]\n0,1\n0.1\n", "r.csv:3: 1 fields, the header has 2"},
      {"time [s],v_a [V]\n0,1\n0.1,2\n0.1,3\n", "r.csv:4: time 0.1 s does not follow"},
      {"time [s],v_a [V]\n0,1\n0.1,x\n", "r.csv:3: value 'x' of v_a"},
      {"time [s],v_a [V]\n0,1\n0.1,1\n0.2,1\n0.5,1\n", "r.csv:5: gap"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Recording r;
    std::string error;
    EXPECT_FALSE(ReadRecording(Write("r.csv", c.text), &r, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace tarvelo::sim

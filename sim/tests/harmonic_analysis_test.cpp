// Power-quality analysis: IEC 61000-4-7 style groups from known signals,
// the limit files as shipped, and the report's verdict.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/embedded_files.h"
#include "pq/pq_report.h"

namespace tarvelo::sim {
namespace {

constexpr double kPi = 3.141592653589793;

struct Tone {
  double frequency;  // Hz, 0 for DC
  double rms;        // A (DC: the value)
  double phase;      // rad
};

// Balanced three-phase samples of the tones every `interval` from 7.9 s to 9.1 s.
PhaseRecord Synthetic(const std::vector<Tone> &tones, double interval) {
  PhaseRecord r;
  r.start = 7.9;
  r.interval = interval;
  const long n = std::lround(1.2 / interval);
  for (int p = 0; p < 3; ++p) {
    for (long i = 0; i <= n; ++i) {
      const double t = r.start + i * interval;
      double v = 0.0;
      for (const Tone &tone : tones) {
        v += tone.frequency == 0.0
                 ? tone.rms
                 : tone.rms * std::sqrt(2.0) *
                       std::cos(2.0 * kPi * tone.frequency * t + tone.phase - 2.0 * kPi / 3.0 * p);
      }
      r.samples[p].push_back(v);
    }
  }
  return r;
}

TEST(HarmonicAnalysis, GroupsHoldTheirTonesAndNothingElse) {
  const PhaseRecord r = Synthetic({{50.0, 1000.0, 0.3},
                                   {250.0, 20.0, 1.0},
                                   {350.0, 10.0, -0.5},
                                   {165.0, 5.0, 0.2},
                                   {2450.0, 3.0, 0.0},
                                   {0.0, 2.0, 0.0}},
                                  50e-6);
  SpectrumAnalysis s;
  std::string error;
  ASSERT_TRUE(AnalyseSpectrum(r, 50.0, 8.0, 9.0, &s, &error)) << error;
  EXPECT_EQ(s.windows, 5);
  EXPECT_DOUBLE_EQ(s.from, 8.0);
  EXPECT_NEAR(s.to, 9.0, 1e-12);
  for (const PhaseSpectrum &p : s.phases) {
    EXPECT_NEAR(p.harmonic[1], 1000.0, 1e-7);
    EXPECT_NEAR(p.harmonic[5], 20.0, 1e-8);
    EXPECT_NEAR(p.harmonic[7], 10.0, 1e-8);
    EXPECT_NEAR(p.harmonic[49], 3.0, 1e-8);
    // 165 Hz (bin 33) lies in the interharmonic group 3-4 (bins 31 to 39)
    // and, as the groups are defined, in the harmonic group 3 (bins 25 to
    // 35) as well; the rated distortion counts it once.
    EXPECT_NEAR(p.interharmonic[3], 5.0, 1e-8);
    EXPECT_NEAR(p.harmonic[3], 5.0, 1e-8);
    EXPECT_NEAR(p.dc, 2.0, 1e-9);
    for (int h = 2; h <= kHighestHarmonic; ++h) {
      if (h != 3 && h != 5 && h != 7 && h != 49) {
        EXPECT_LT(p.harmonic[h], 1e-8) << h;
      }
    }
    for (int h = 0; h < kHighestHarmonic; ++h) {
      if (h != 3 && h != 48 && h != 49) {
        EXPECT_LT(p.interharmonic[h], 1e-8) << h;
      }
    }
    EXPECT_NEAR(TotalHarmonicDistortion(p), std::sqrt(400.0 + 100.0 + 9.0 + 25.0) / 1000.0, 1e-12);
    EXPECT_NEAR(TotalDemandDistortion(p, 1443.4), std::sqrt(400.0 + 100.0 + 9.0 + 25.0) / 1443.4,
                1e-12);
    EXPECT_NEAR(TotalRatedDistortion(p, 1443.4), std::sqrt(400.0 + 100.0 + 9.0 + 25.0) / 1443.4,
                1e-9);
  }
}

// A tone between two 5 Hz bins spreads over its neighbours (either bin
// alone reads 64 % of it); the group gathers nearly all of it (98 %), as
// the grouping intends.
TEST(HarmonicAnalysis, GroupGathersATonesLeakage) {
  const PhaseRecord r = Synthetic({{50.0, 1000.0, 0.0}, {252.5, 20.0, 0.0}}, 50e-6);
  SpectrumAnalysis s;
  std::string error;
  ASSERT_TRUE(AnalyseSpectrum(r, 50.0, 8.0, 9.0, &s, &error)) << error;
  EXPECT_NEAR(s.phases[0].harmonic[5], 20.0, 0.5);
}

TEST(HarmonicAnalysis, RefusesWhatItCannotResolve) {
  std::string error;
  SpectrumAnalysis s;
  EXPECT_FALSE(AnalyseSpectrum(Synthetic({{50.0, 1.0, 0.0}}, 200e-6), 50.0, 8.0, 9.0, &s, &error));
  EXPECT_NE(error.find("record.interval=50 us"), std::string::npos) << error;
  EXPECT_FALSE(AnalyseSpectrum(Synthetic({{50.0, 1.0, 0.0}}, 50e-6), 50.0, 8.0, 8.15, &s, &error));
  EXPECT_NE(error.find("no whole 10-cycle window"), std::string::npos) << error;
}

DistortionLimits Builtin(const std::string &name) {
  for (const EmbeddedFile &f : HarmonicLimitFiles()) {
    if (name == f.name) {
      DistortionLimits l;
      std::string error;
      EXPECT_TRUE(ReadDistortionLimits(f.text, name, &l, &error)) << error;
      return l;
    }
  }
  ADD_FAILURE() << "no built-in limits " << name;
  return {};
}

TEST(DistortionLimits, ShippedTablesGiveTheirLimits) {
  struct Case {
    const char *file;
    double iscIl;
    int h;
    double limit;  // %
  };
  const Case cases[] = {{"ieee519_2022", 5, 2, 2.0},
                        {"ieee519_2022", 5, 3, 4.0},
                        {"ieee519_2022", 5, 6, 2.0},
                        {"ieee519_2022", 5, 8, 4.0},
                        {"ieee519_2022", 5, 11, 2.0},
                        {"ieee519_2022", 5, 22, 1.5},
                        {"ieee519_2022", 5, 23, 0.6},
                        {"ieee519_2022", 5, 49, 0.3},
                        {"ieee519_2022", 5, 50, 0.3},
                        {"ieee519_2022", 20, 5, 7.0},
                        {"ieee519_2022", 75, 13, 4.5},
                        {"ieee519_2022", 500, 40, 1.0},
                        {"ieee519_2022", 2000, 50, 1.4},
                        {"ieee1547_2018_distortion", 5, 2, 1.0},
                        {"ieee1547_2018_distortion", 5, 4, 2.0},
                        {"ieee1547_2018_distortion", 5, 6, 3.0},
                        {"ieee1547_2018_distortion", 5, 8, 4.0},
                        {"ieee1547_2018_distortion", 5, 17, 1.5},
                        {"ieee1547_2018_distortion", 2000, 35, 0.3}};
  for (const Case &c : cases) {
    const DistortionLimits l = Builtin(c.file);
    EXPECT_DOUBLE_EQ(HarmonicLimit(l, RowFor(l, c.iscIl), c.h), c.limit)
        << c.file << " Isc/IL " << c.iscIl << " h " << c.h;
  }
  EXPECT_DOUBLE_EQ(RowFor(Builtin("ieee519_2022"), 5).total, 5.0);
  EXPECT_DOUBLE_EQ(RowFor(Builtin("ieee519_2022"), 2000).total, 20.0);
  EXPECT_DOUBLE_EQ(RowFor(Builtin("ieee1547_2018_distortion"), 5).total, 5.0);
  EXPECT_EQ(Builtin("ieee1547_2018_distortion").totalName, "TRD");
}

TEST(DistortionLimits, BadFilesAreRefusedWithTheReason) {
  DistortionLimits l;
  std::string error;
  EXPECT_FALSE(ReadDistortionLimits("name = \"x\"\nrange_from = [2]\nrange_to = [10]\n", "x.toml",
                                    &l, &error));
  EXPECT_NE(error.find("[[row]]"), std::string::npos) << error;
  EXPECT_FALSE(ReadDistortionLimits(
      "name = \"x\"\nrange_from = [2, 11]\nrange_to = [10, 16]\n[[row]]\nodd = [4.0]\n", "x.toml",
      &l, &error));
  EXPECT_NE(error.find("one limit per range"), std::string::npos) << error;
  EXPECT_FALSE(ReadDistortionLimits("name = ", "x.toml", &l, &error));
  EXPECT_NE(error.find("x.toml:1"), std::string::npos) << error;
}

TEST(PqReport, ReadsAGzipRecordAsThePlainOne) {
  const auto folder = std::filesystem::temp_directory_path();
  const std::string stem = (folder / ("tarvelo_gz_" + std::to_string(getpid()))).string();
  std::string text = "time [s],grid_voltage_a [V],grid_voltage_b [V],grid_voltage_c [V]\n";
  for (long n = 0; n <= 4000; ++n) {
    const double t = n / 20000.0;
    char line[200];
    std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g,%.17g\n", t, 563.0 * std::cos(314.0 * t),
                  1.0 * n, -2.5 * n);
    text += line;
  }
  std::ofstream(stem + ".csv") << text;
  gzFile packed = gzopen((stem + ".csv.gz").c_str(), "wb");
  ASSERT_NE(packed, nullptr);
  ASSERT_EQ(gzwrite(packed, text.data(), static_cast<unsigned>(text.size())),
            static_cast<int>(text.size()));
  ASSERT_EQ(gzclose(packed), Z_OK);
  PhaseRecord plain, gz;
  std::string error;
  ASSERT_TRUE(ReadPhaseRecord(stem + ".csv", "grid_voltage", 0.05, 0.15, &plain, &error)) << error;
  ASSERT_TRUE(ReadPhaseRecord(stem + ".csv.gz", "grid_voltage", 0.05, 0.15, &gz, &error)) << error;
  ASSERT_EQ(gz.samples[1].size(), 2001u);
  EXPECT_EQ(gz.samples[1].front(), 1000.0);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(gz.samples[p], plain.samples[p]);
  EXPECT_EQ(gz.start, plain.start);
  double last = 0.0;
  ASSERT_TRUE(ReadRecordEndTime(stem + ".csv.gz", &last, &error)) << error;
  EXPECT_EQ(last, 0.2);
  ASSERT_TRUE(ReadRecordEndTime(stem + ".csv", &last, &error)) << error;
  EXPECT_EQ(last, 0.2);
  std::remove((stem + ".csv").c_str());
  std::remove((stem + ".csv.gz").c_str());
}

TEST(PqReport, ReadsARecordAndNamesTheHarmonicsAboveTheLimits) {
  // A record as `tarvelo sim` writes it, 50 us rows, with a 49th harmonic
  // of 10 A in the current: above 0.3 % of 1443 A (4.3 A).
  const std::string path =
      (std::filesystem::temp_directory_path() / ("tarvelo_pq_" + std::to_string(getpid()) + ".csv"))
          .string();
  {
    std::ofstream out(path);
    out << "time [s],grid_voltage_a [V],grid_voltage_b [V],grid_voltage_c [V],grid_current_a "
           "[A],grid_current_b [A],"
           "grid_current_c [A]\n";
    char line[300];
    for (long n = 0; n <= 8000; ++n) {
      const double t = 1.0 + n / 20000.0;
      double v[3], i[3];
      for (int p = 0; p < 3; ++p) {
        const double a = 2.0 * kPi * 50.0 * t - 2.0 * kPi / 3.0 * p;
        v[p] = 563.0 * std::cos(a);
        i[p] = 2041.0 * std::cos(a) + 10.0 * std::sqrt(2.0) * std::cos(49.0 * a);
      }
      std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", t, v[0], v[1],
                    v[2], i[0], i[1], i[2]);
      out << line;
    }
  }
  PhaseRecord current, voltage;
  std::string error;
  ASSERT_TRUE(ReadPhaseRecord(path, "grid_current", 1.0, 1.4, &current, &error)) << error;
  ASSERT_TRUE(ReadPhaseRecord(path, "grid_voltage", 1.0, 1.4, &voltage, &error)) << error;
  EXPECT_FALSE(ReadPhaseRecord(path, "poc_current", 1.0, 1.4, &current, &error));
  EXPECT_NE(error.find("poc_current_a"), std::string::npos);
  ASSERT_TRUE(ReadPhaseRecord(path, "grid_current", 1.0, 1.4, &current, &error)) << error;
  std::remove(path.c_str());
  EXPECT_NEAR(current.interval, 50e-6, 1e-12);

  SpectrumAnalysis cs, vs;
  ASSERT_TRUE(AnalyseSpectrum(current, 50.0, 1.0, 1.4, &cs, &error)) << error;
  ASSERT_TRUE(AnalyseSpectrum(voltage, 50.0, 1.0, 1.4, &vs, &error)) << error;
  EXPECT_EQ(cs.windows, 2);
  PqSettings settings;
  settings.baseCurrent = 1443.4;
  settings.limits = {Builtin("ieee519_2022"), Builtin("ieee1547_2018_distortion")};
  PqResult result;
  BuildPqReport(cs, vs, settings, &result);
  EXPECT_EQ(result.exceeded, 2) << result.text;  // h 49 in both standards; totals within
  EXPECT_NE(result.text.find("h 49: 0.6928 % for 0.3 %"), std::string::npos) << result.text;
  EXPECT_NE(result.text.find("limits exceeded"), std::string::npos);
  // The plot's table: a row per order with both limits.
  EXPECT_NE(result.harmonicsCsv.find("\n49,2450,"), std::string::npos);
}

}  // namespace
}  // namespace tarvelo::sim

// tarvelo pq: power quality of a recorded run at its point of connection:
// current and voltage harmonics and interharmonics of a span of the record
// against the distortion limits of IEEE 519-2022 and IEEE 1547-2018 (or
// other limit files), with a spectrum plot.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "common/embedded_files.h"
#include "common/quantity.h"
#include "plant/plant_parameters.h"
#include "pq/pq_report.h"
#include "run/plots.h"
#include "run/run_record.h"
#include "validation/comtrade_reader.h"

namespace tarvelo {
namespace {

constexpr const char *kUsage =
    "usage: tarvelo pq RUN [options]\n"
    "\n"
    "Current and voltage harmonics at the point of connection of a run of\n"
    "`tarvelo sim` (its output folder, or its record: .csv, .csv.gz or COMTRADE\n"
    ".cfg): DFT over 10-cycle\n"
    "windows (200 ms, 5 Hz bins), harmonic and interharmonic groups up to the\n"
    "50th, THD, TDD and TRD, against IEEE 519-2022 (for the short-circuit ratio)\n"
    "and IEEE 1547-2018. Writes pq_summary.txt, pq_harmonics.csv,\n"
    "pq_interharmonics.csv and spectrum.png. Exit status 1 if a limit is exceeded.\n"
    "The record needs an interval of at most 50 us: run the simulation with\n"
    "--set \"record.interval=50 us\".\n"
    "\n"
    "options:\n"
    "      --window FROM:TO   span to analyse, such as 8s:9s (default: the last second)\n"
    "      --isc-il X         short-circuit ratio Isc/IL at the connection (default: 5,\n"
    "                         the default plant's short_circuit_ratio at rated current)\n"
    "      --base-current A   I_L of the TDD and rated current of the TRD, A RMS\n"
    "                         (default: 1725 kVA at 690 V, 1443.4 A)\n"
    "      --current PREFIX   record columns of the current (default: breaker_current, the current "
    "at the point of connection)\n"
    "      --voltage PREFIX   record columns of the voltage (default: grid_voltage)\n"
    "      --limits FILE      a limits file (repeatable) instead of the built-in ones\n"
    "  -o, --output DIR       where the results go (default: the run's folder)\n"
    "      --no-plot          skip spectrum.png\n"
    "\n"
    "example: tarvelo sim default -o sw --set plant.bridge=switching --set \"record.interval=50 "
    "us\"\n"
    "         tarvelo pq sw --window 8s:9s\n";

// The phases of a COMTRADE record of the simulator, its channels named as
// the CSV columns are; its times start at the run's time 0.
bool ReadComtradePhases(const std::string &path, const std::string &prefix, double from, double to,
                        sim::PhaseRecord *record, std::string *error) {
  sim::Recording recording;
  if (!sim::ReadComtrade(path, &recording, error)) return false;
  const sim::RecordedChannel *channels[3];
  for (int p = 0; p < 3; ++p) {
    channels[p] = sim::FindChannel(recording, prefix + "_" + "abc"[p]);
    if (channels[p] == nullptr) {
      *error = path + ": no channels " + prefix + "_a, _b and _c (record them with record.signals)";
      return false;
    }
  }
  *record = sim::PhaseRecord{};
  std::vector<double> times;
  for (std::size_t i = 0; i < recording.time.size(); ++i) {
    const double t = recording.time[i];
    if (t < from - 1e-9 || t > to + 1e-9) continue;
    times.push_back(t);
    for (int p = 0; p < 3; ++p) record->samples[p].push_back(channels[p]->values[i]);
  }
  return sim::CheckPhaseTimes(path, times, from, to, record, error);
}

// The phases of a run's record in any format.
bool ReadPhases(const sim::RunRecord &run, const std::string &prefix, double from, double to,
                sim::PhaseRecord *record, std::string *error) {
  if (run.format == sim::RecordFormat::COMTRADE)
    return ReadComtradePhases(run.path, prefix, from, to, record, error);
  return sim::ReadPhaseRecord(run.path, prefix, from, to, record, error);
}

// The time of the record's last sample, s.
bool ReadEndTime(const sim::RunRecord &run, double *last, std::string *error) {
  if (run.format != sim::RecordFormat::COMTRADE)
    return sim::ReadRecordEndTime(run.path, last, error);
  sim::Recording recording;
  if (!sim::ReadComtrade(run.path, &recording, error)) return false;
  if (recording.time.empty()) {
    *error = run.path + ": no samples";
    return false;
  }
  *last = recording.time.back();
  return true;
}

bool ParseWindow(const std::string &text, double *from, double *to, std::string *error) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) {
    *error = "--window " + text + ": expected FROM:TO, such as 8s:9s";
    return false;
  }
  std::string e1, e2;
  if (!sim::ParseQuantity(text.substr(0, colon), sim::Dimension::TIME, from, &e1) ||
      !sim::ParseQuantity(text.substr(colon + 1), sim::Dimension::TIME, to, &e2)) {
    *error = "--window " + text + ": " + (e1.empty() ? e2 : e1);
    return false;
  }
  if (!(*to > *from && *from >= 0.0)) {
    *error = "--window " + text + ": needs 0 <= FROM < TO";
    return false;
  }
  return true;
}

bool ReadLimitsFile(const std::string &path, sim::DistortionLimits *l, std::string *error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot open";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  return sim::ReadDistortionLimits(text.str(), path, l, error);
}

bool WriteText(const std::string &path, const std::string &text, std::string *error) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) {
    *error = path + ": cannot write";
    return false;
  }
  return true;
}

}  // namespace

int RunPqCommand(int argc, char **argv) {
  std::string run, window, output;
  std::string currentPrefix = "breaker_current", voltagePrefix = "grid_voltage";
  std::vector<std::string> limitFiles;
  bool plot = true;
  const sim::PlantParameters plant;
  sim::PqSettings settings;
  settings.iscIl = plant.shortCircuitRatio;
  settings.baseCurrent = plant.ratedPower / (std::sqrt(3.0) * plant.gridVoltage);
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string *target) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tarvelo pq: %s needs a value\n", arg.c_str());
        return false;
      }
      *target = argv[++i];
      return true;
    };
    auto number = [&](double *target) {
      std::string text;
      if (!value(&text)) return false;
      char *end = nullptr;
      *target = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !(*target > 0.0)) {
        std::fprintf(stderr, "tarvelo pq: %s %s: expected a positive number\n", arg.c_str(),
                     text.c_str());
        return false;
      }
      return true;
    };
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--window") {
      if (!value(&window)) return 2;
    } else if (arg == "--isc-il") {
      if (!number(&settings.iscIl)) return 2;
    } else if (arg == "--base-current") {
      if (!number(&settings.baseCurrent)) return 2;
    } else if (arg == "--current") {
      if (!value(&currentPrefix)) return 2;
    } else if (arg == "--voltage") {
      if (!value(&voltagePrefix)) return 2;
    } else if (arg == "--limits") {
      std::string file;
      if (!value(&file)) return 2;
      limitFiles.push_back(file);
    } else if (arg == "-o" || arg == "--output") {
      if (!value(&output)) return 2;
    } else if (arg == "--no-plot") {
      plot = false;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "tarvelo pq: unknown option '%s'\n%s", arg.c_str(), kUsage);
      return 2;
    } else if (run.empty()) {
      run = arg;
    } else {
      std::fprintf(stderr, "tarvelo pq: one run at a time ('%s' and '%s')\n", run.c_str(),
                   arg.c_str());
      return 2;
    }
  }
  if (run.empty()) {
    std::fprintf(stderr, "tarvelo pq: which run?\n%s", kUsage);
    return 2;
  }
  sim::RunRecord record;
  std::string error;
  if (!sim::FindRunRecord(run, &record, &error)) {
    std::fprintf(stderr, "tarvelo pq: %s\n", error.c_str());
    return 2;
  }
  const std::string &csv = record.path;
  if (output.empty()) output = record.folder;
  double from = 0.0, to = 0.0;
  if (!window.empty()) {
    if (!ParseWindow(window, &from, &to, &error)) {
      std::fprintf(stderr, "tarvelo pq: %s\n", error.c_str());
      return 2;
    }
  } else {
    if (!ReadEndTime(record, &to, &error)) {
      std::fprintf(stderr, "tarvelo pq: %s\n", error.c_str());
      return 2;
    }
    from = std::fmax(0.0, to - 1.0);
  }

  if (limitFiles.empty()) {
    for (const sim::EmbeddedFile &f : sim::HarmonicLimitFiles()) {
      sim::DistortionLimits l;
      if (!sim::ReadDistortionLimits(f.text, std::string(f.name) + ".toml", &l, &error)) {
        std::fprintf(stderr, "tarvelo pq: %s\n", error.c_str());
        return 2;
      }
      settings.limits.push_back(l);
    }
  }
  for (const std::string &file : limitFiles) {
    sim::DistortionLimits l;
    if (!ReadLimitsFile(file, &l, &error)) {
      std::fprintf(stderr, "tarvelo pq: %s\n", error.c_str());
      return 2;
    }
    settings.limits.push_back(l);
  }

  sim::PhaseRecord current, voltage;
  sim::SpectrumAnalysis currentSpectrum, voltageSpectrum;
  if (!ReadPhases(record, currentPrefix, from, to, &current, &error) ||
      !ReadPhases(record, voltagePrefix, from, to, &voltage, &error) ||
      !sim::AnalyseSpectrum(current, settings.fundamental, from, to, &currentSpectrum, &error) ||
      !sim::AnalyseSpectrum(voltage, settings.fundamental, from, to, &voltageSpectrum, &error)) {
    std::fprintf(stderr, "tarvelo pq: %s\n", error.c_str());
    return 2;
  }
  sim::PqResult result;
  sim::BuildPqReport(currentSpectrum, voltageSpectrum, settings, &result);
  std::fputs(result.text.c_str(), stdout);

  std::error_code ec;
  std::filesystem::create_directories(output, ec);
  const std::string harmonics = output + "/pq_harmonics.csv";
  const std::string inter = output + "/pq_interharmonics.csv";
  if (!WriteText(output + "/pq_summary.txt", result.text, &error) ||
      !WriteText(harmonics, result.harmonicsCsv, &error) ||
      !WriteText(inter, result.interharmonicsCsv, &error)) {
    std::fprintf(stderr, "tarvelo pq: %s\n", error.c_str());
    return 2;
  }
  if (plot) {
    char title[200];
    std::snprintf(
        title, sizeof title, "%s, %.3f to %.3f s: current and voltage at the point of connection",
        std::filesystem::path(csv).stem().c_str(), currentSpectrum.from, currentSpectrum.to);
    std::string png = output + "/spectrum.png";
    const int status =
        sim::RunPlotScript(sim::SpectrumScriptText(), {harmonics, inter, png, title}, "");
    if (status != 0) {
      std::fprintf(stderr,
                   "tarvelo pq: spectrum.png skipped (the plot needs python3-matplotlib and "
                   "python3-numpy)\n");
    } else {
      std::printf("spectrum: %s\n", png.c_str());
    }
  }
  return result.exceeded > 0 ? 1 : 0;
}

}  // namespace tarvelo

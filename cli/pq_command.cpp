// tarvelo pq: power quality of a recorded run at its point of connection:
// current and voltage harmonics and interharmonics of a span of the record
// against the distortion limits of IEEE 519-2022 and IEEE 1547-2018 (or
// other limit files), with a spectrum plot.
#include <spawn.h>
#include <sys/wait.h>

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

extern char **environ;

namespace tarvelo {
namespace {

constexpr const char *kUsage =
    "usage: tarvelo pq RUN [options]\n"
    "\n"
    "Current and voltage harmonics at the point of connection of a run of\n"
    "`tarvelo sim` (its output folder, or its CSV record): DFT over 10-cycle\n"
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

bool FindRunRecord(const std::string &run, std::string *csv, std::string *folder,
                   std::string *error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_regular_file(run, ec)) {
    *csv = run;
    *folder = fs::path(run).parent_path().string();
    // Built, then moved in: GCC 12 wrongly warns (-Wrestrict) on assigning a C string in place.
    if (folder->empty()) *folder = std::string(".");
    return true;
  }
  if (!fs::is_directory(run, ec)) {
    *error = run + ": no such run folder or CSV record";
    return false;
  }
  std::vector<std::string> found;
  for (const auto &entry : fs::directory_iterator(run, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".csv" || name.rfind("pq_", 0) == 0) continue;
    if (name.size() > 9 && name.compare(name.size() - 9, 9, "_fine.csv") == 0) continue;
    found.push_back(entry.path().string());
  }
  if (found.size() != 1) {
    *error =
        run + (found.empty() ? ": no CSV record in the folder (was it run with --no-csv?)"
                             : ": more than one CSV record in the folder; name the one to analyse");
    return false;
  }
  *csv = found[0];
  *folder = run;
  return true;
}

// The record's last time, read from its end.
bool LastTime(const std::string &csv, double *last) {
  std::ifstream in(csv, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  const std::streamoff back = std::min<std::streamoff>(size, 65536);
  in.seekg(size - back);
  std::string tail(static_cast<std::size_t>(back), '\0');
  in.read(tail.data(), back);
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
  const std::size_t start = tail.rfind('\n');
  if (start == std::string::npos) return false;
  *last = std::strtod(tail.c_str() + start + 1, nullptr);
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
  std::string csv, folder, error;
  if (!FindRunRecord(run, &csv, &folder, &error)) {
    std::fprintf(stderr, "tarvelo pq: %s\n", error.c_str());
    return 2;
  }
  if (output.empty()) output = folder;
  double from = 0.0, to = 0.0;
  if (!window.empty()) {
    if (!ParseWindow(window, &from, &to, &error)) {
      std::fprintf(stderr, "tarvelo pq: %s\n", error.c_str());
      return 2;
    }
  } else {
    if (!LastTime(csv, &to)) {
      std::fprintf(stderr, "tarvelo pq: %s: cannot read its last row\n", csv.c_str());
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
  if (!sim::ReadPhaseRecord(csv, currentPrefix, from, to, &current, &error) ||
      !sim::ReadPhaseRecord(csv, voltagePrefix, from, to, &voltage, &error) ||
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
    std::vector<std::string> args{
        sim::kPlotPython, "-c", sim::SpectrumScriptText(), harmonics, inter, png, title};
    std::vector<char *> list;
    for (auto &a : args) list.push_back(a.data());
    list.push_back(nullptr);
    pid_t pid = 0;
    int status = 1;
    if (posix_spawn(&pid, sim::kPlotPython, nullptr, nullptr, list.data(), environ) == 0)
      waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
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

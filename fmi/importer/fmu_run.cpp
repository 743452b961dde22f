// Replays a recorded input sequence through an FMU (2.0 or 3.0) with the
// standard's co-simulation calling sequence and writes the outputs.
//
//   tarvelo-fmu-run FMU_OR_FOLDER INPUT.bin [-o out.csv] [--raw out.bin]
//                   [--steps-per-call N] [--trace-files] [--work FOLDER]
//
// INPUT.bin holds float64 records of 23 values (time, then the 22 inputs),
// one per 50 us step. Each communication step spans N controller steps
// (default 1) with the inputs of its first record held. The CSV has the
// time of each communication point and the 22 outputs after its step; the
// raw file the 22 outputs as float64. Exit status 1 on any refused call,
// with the FMU's log on standard error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#  include <unistd.h>
#endif

#include "fmu_importer.h"

namespace {

using namespace tarvelo::fmi;

constexpr int kRecord = 23;

int Fail(const FmuSession &session, const std::string &what) {
  std::cerr << "tarvelo-fmu-run: " << what << "\n";
  for (const LogRecord &r : session.log)
    std::cerr << "  [" << r.category << "] " << r.message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  std::string fmu, input, csv, raw, work;
  long perCall = 1;
  bool traceFiles = false;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "-o" && k + 1 < argc)
      csv = argv[++k];
    else if (a == "--raw" && k + 1 < argc)
      raw = argv[++k];
    else if (a == "--work" && k + 1 < argc)
      work = argv[++k];
    else if (a == "--steps-per-call" && k + 1 < argc)
      perCall = std::strtol(argv[++k], nullptr, 10);
    else if (a == "--trace-files")
      traceFiles = true;
    else if (fmu.empty())
      fmu = a;
    else if (input.empty())
      input = a;
    else {
      std::cerr << "tarvelo-fmu-run: unexpected argument '" << a << "'\n";
      return 2;
    }
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << "usage: tarvelo-fmu-run FMU_OR_FOLDER INPUT.bin [-o out.csv] [--raw out.bin] "
                 "[--steps-per-call N] [--trace-files] [--work FOLDER]\n";
    return 0;
  }
  if (fmu.empty() || input.empty() || perCall < 1) {
    std::cerr << "usage: tarvelo-fmu-run FMU_OR_FOLDER INPUT.bin [-o out.csv] [--raw out.bin] "
                 "[--steps-per-call N] [--trace-files] [--work FOLDER]\n";
    return 2;
  }
  std::vector<double> records;
  {
    std::ifstream in(input, std::ios::binary | std::ios::ate);
    if (!in) {
      std::cerr << "tarvelo-fmu-run: cannot open '" << input << "': " << std::strerror(errno)
                << "\n";
      return 1;
    }
    const auto bytes = static_cast<size_t>(in.tellg());
    // A file cut inside a record is refused rather than replayed short.
    if (bytes % (kRecord * sizeof(double)) != 0) {
      std::cerr << "tarvelo-fmu-run: '" << input << "' holds " << bytes
                << " bytes, not a whole number of " << kRecord * sizeof(double)
                << "-byte records (time and 22 inputs as float64)\n";
      return 1;
    }
    records.assign(bytes / sizeof(double), 0.0);
    in.seekg(0);
    in.read(reinterpret_cast<char *>(records.data()),
            static_cast<std::streamsize>(records.size() * sizeof(double)));
    if (!in) {
      std::cerr << "tarvelo-fmu-run: cannot read '" << input << "'\n";
      return 1;
    }
  }
  const size_t count = records.size() / kRecord;
  if (count == 0) {
    std::cerr << "tarvelo-fmu-run: no records in '" << input << "'\n";
    return 1;
  }
  // A private folder of its own: a fixed name in the shared temporary
  // folder could be prepared by someone else.
  bool ownWork = false;
  if (work.empty() && !std::filesystem::is_directory(fmu)) {
#if defined(_WIN32)
    std::cerr << "tarvelo-fmu-run: pass the unpacked FMU folder on Windows\n";
    return 2;
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvelo-fmu-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::cerr << "tarvelo-fmu-run: cannot create a temporary folder\n";
      return 1;
    }
    work = pattern;
    ownWork = true;
#endif
  }

  FmuSession session;
  std::string error;
  if (!OpenFmu(fmu, work, &session, &error)) return Fail(session, error);
  if (session.inputs.size() != 22 || session.outputs.size() != 22)
    return Fail(session, "the FMU does not declare 22 inputs and 22 outputs");
  if (!Instantiate(session)) return Fail(session, "instantiation refused");
  if (Start(session, nullptr, traceFiles, records[0], &records[1]) != 0)
    return Fail(session, "initialisation refused");

  std::FILE *out = csv.empty() ? nullptr : std::fopen(csv.c_str(), "w");
  std::FILE *rawOut = raw.empty() ? nullptr : std::fopen(raw.c_str(), "wb");
  if (out != nullptr) {
    std::fprintf(out, "time [s]");
    for (const ModelVariable *v : VariablesOf(session.description, "output"))
      std::fprintf(out, ",%s", v->name.c_str());
    std::fprintf(out, "\n");
  }
  const double h = static_cast<double>(perCall) * 50e-6;
  double outputs[22];
  int status = 0;
  for (size_t k = 0; k * perCall < count && status == 0; ++k) {
    const double *record = &records[k * perCall * kRecord];
    const double t = records[0] + static_cast<double>(k) * h;
    status = SetReals(session, session.inputs, record + 1);
    if (status == 0) status = DoStep(session, t, h);
    if (status == 0) status = GetReals(session, session.outputs, outputs);
    if (status != 0) break;
    if (out != nullptr) {
      std::fprintf(out, "%.17g", record[0]);
      for (double y : outputs) std::fprintf(out, ",%.17g", y);
      std::fprintf(out, "\n");
    }
    if (rawOut != nullptr) std::fwrite(outputs, sizeof(double), 22, rawOut);
  }
  if (out != nullptr) std::fclose(out);
  if (rawOut != nullptr) std::fclose(rawOut);
  if (status != 0) return Fail(session, "a step was refused");
  Terminate(session);
  CloseFmu(&session);
  if (ownWork) {
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
  }
  return 0;
}

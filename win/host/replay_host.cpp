// tarvelo-host: a minimal simulation host for the controller library, built
// for Linux and Windows from the same source. It replays a recorded input
// sequence through the three entry points exactly as `tarvelo replay` does
// and writes the outputs as CSV (the same bytes `tarvelo replay` writes) and,
// optionally, as raw float64 values.
//
// Standard output is left to the library: whatever the host's console shows
// is the library's own console text.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tarvelo/parameters.h"
#include "tarvelo/signals.h"
#include "tarvelo_loader.h"

namespace {

constexpr int kRecordValues = 1 + TARVELO_INPUT_COUNT;  // time, then the inputs
constexpr int kTouchedStorageWord = 5;

struct Options {
  std::string input;
  std::string csv;
  std::string raw;
  std::string library;
  long touchStorageAtStep = -1;  // step before which the host changes a storage word
};

void PrintUsage() {
  std::fprintf(stderr,
               "usage: tarvelo-host INPUT.bin --library PATH [-o OUTPUT.csv] [--raw OUTPUT.bin]\n"
               "                    [--touch-storage STEP]\n"
               "INPUT.bin: little-endian float64 records of 23 values (time [s], inputs 0..21).\n"
               "Init gets the first record, Step every record (storage flag 1), then Terminate.\n"
               "--touch-storage changes storage word %d just before step STEP, as a faulty\n"
               "host would, so the library's storage guard has something to report.\n",
               kTouchedStorageWord);
}

bool ParseOptions(int argc, char **argv, Options *options) {
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    const bool hasValue = k + 1 < argc;
    if (arg == "-o" && hasValue) {
      options->csv = argv[++k];
    } else if (arg == "--raw" && hasValue) {
      options->raw = argv[++k];
    } else if (arg == "--library" && hasValue) {
      options->library = argv[++k];
    } else if (arg == "--touch-storage" && hasValue) {
      options->touchStorageAtStep = std::strtol(argv[++k], nullptr, 10);
    } else if (!arg.empty() && arg[0] != '-' && options->input.empty()) {
      options->input = arg;
    } else {
      return false;
    }
  }
  return !options->input.empty() && !options->library.empty();
}

bool ReadRecords(const std::string &path, std::vector<double> *records, std::string *error) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = path + ": cannot be opened";
    return false;
  }
  std::vector<char> bytes;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  constexpr size_t kRecordBytes = kRecordValues * sizeof(double);
  if (bytes.empty() || bytes.size() % kRecordBytes != 0) {
    *error = path + ": not a whole number of 23-value records";
    return false;
  }
  records->resize(bytes.size() / sizeof(double));
  std::memcpy(records->data(), bytes.data(), bytes.size());
  return true;
}

void AppendNumber(std::string &line, double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  line.append(buffer, result.ptr);
}

std::string CsvHeader() {
  std::string header = "time [s]";
  for (const auto &signal : tarvelo::kOutputSignals) {
    header += ',';
    header += tarvelo::ColumnHeader(signal);
  }
  header += '\n';
  return header;
}

// Files are written in binary mode: the CSV has "\n" line ends on every
// platform, so the files of two hosts compare byte for byte.
std::FILE *Create(const std::string &path) {
  if (path.empty()) return nullptr;
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::fprintf(stderr, "tarvelo-host: %s: cannot create\n", path.c_str());
  return file;
}

bool Close(std::FILE *file) {
  if (file == nullptr) return true;
  const bool written = std::ferror(file) == 0;
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    PrintUsage();
    return 2;
  }
  std::vector<double> records;
  std::string error;
  tarvelo::ControllerLibrary library;
  if (!ReadRecords(options.input, &records, &error) ||
      !tarvelo::LoadControllerLibrary(options.library, &library, &error)) {
    std::fprintf(stderr, "tarvelo-host: %s\n", error.c_str());
    return 1;
  }
  std::FILE *csv = Create(options.csv);
  std::FILE *raw = Create(options.raw);
  if ((!options.csv.empty() && csv == nullptr) || (!options.raw.empty() && raw == nullptr))
    return 1;
  if (csv != nullptr) {
    const std::string header = CsvHeader();
    std::fwrite(header.data(), 1, header.size(), csv);
  }

  const size_t steps = records.size() / kRecordValues;
  double outputs[TARVELO_OUTPUT_COUNT] = {};
  tarvelo::ControllerSession session;
  if (!tarvelo::StartSession(library, tarvelo::kDefaultParameterVector.data(), &records[1],
                             records[0], &session, &error)) {
    std::fprintf(stderr, "tarvelo-host: %s\n", error.c_str());
    return 1;
  }
  std::string line;
  for (size_t k = 0; k < steps; ++k) {
    const double *record = &records[k * kRecordValues];
    if (static_cast<long>(k) == options.touchStorageAtStep) {
      session.storage[kTouchedStorageWord] ^= 1u;
    }
    tarvelo::StepSession(session, record + 1, outputs, record[0]);
    if (csv != nullptr) {
      line.clear();
      AppendNumber(line, record[0]);
      for (double value : outputs) {
        line += ',';
        AppendNumber(line, value);
      }
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), csv);
    }
    if (raw != nullptr) std::fwrite(outputs, sizeof(double), TARVELO_OUTPUT_COUNT, raw);
  }
  tarvelo::EndSession(&session);
  tarvelo::UnloadControllerLibrary(&library);
  if (!Close(csv) || !Close(raw)) {
    std::fprintf(stderr, "tarvelo-host: writing the outputs failed\n");
    return 1;
  }
  return 0;
}

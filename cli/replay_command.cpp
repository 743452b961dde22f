// tarvelo replay: feeds a recorded input sequence to the controller library
// through its exported interface and writes the 22 outputs of every step.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "console_text.h"
#include "input_sequence.h"
#include "tarvelo/parameters.h"
#include "tarvelo/signals.h"
#include "tarvelo_loader.h"

namespace tarvelo {
namespace {

constexpr double kDefaultDuration = 4.0;  // s: long enough to connect (about 3.1 s)

void PrintHelp() {
  std::printf(
      "usage: tarvelo replay [INPUT] [-o OUTPUT.csv] [--raw OUTPUT.bin] [--library PATH]\n"
      "\n"
      "Loads the controller library as a simulation host does, calls Init with the first\n"
      "record, Step once per record (storage flag 1), then Terminate, and writes the time\n"
      "and the 22 outputs of every step as CSV (shortest round-trip decimal numbers).\n"
      "\n"
      "INPUT  .bin: little-endian float64 records of 23 values (time [s], inputs 0..21);\n"
      "       a library input trace (TarveloDLLinput.txt): line 1 is Init's, each further\n"
      "       line one step; or a CSV with a header of 23 columns (time, inputs 0..21).\n"
      "       Without INPUT: a built-in %.0f s run on a balanced 690 V, 50 Hz grid with the\n"
      "       converter side following it, run command set, ride-through enabled.\n"
      "-o     CSV output file (default tarvelo_replay.csv; '-' for standard output).\n"
      "--raw  also write the outputs as little-endian float64, 22 per step.\n"
      "--library  the controller library (default: %s); --dll is the same option.\n"
      "\n"
      "The library writes its trace files into the current directory during the first\n"
      "simulated second, as it does inside any host.\n",
      kDefaultDuration, DefaultLibraryPath().c_str());
}

void AppendNumber(std::string &line, double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  line.append(buffer, result.ptr);
}

std::string CsvHeader() {
  std::string header = "time [s]";
  for (const auto &signal : kOutputSignals) {
    header += ',';
    header += ColumnHeader(signal);
  }
  header += '\n';
  return header;
}

struct Options {
  std::string input;
  std::string output = "tarvelo_replay.csv";
  std::string raw;
  std::string library;
};

bool ParseOptions(int argc, char **argv, Options *options, bool *help) {
  for (int k = 0; k < argc; ++k) {
    const std::string arg = argv[k];
    const auto value = [&](const char *name) -> const char * {
      if (k + 1 >= argc) {
        std::fprintf(stderr, "tarvelo replay: %s needs a value\n", name);
        return nullptr;
      }
      return argv[++k];
    };
    if (arg == "-h" || arg == "--help") {
      *help = true;
      return true;
    } else if (arg == "-o" || arg == "--output") {
      const char *v = value("-o");
      if (v == nullptr) return false;
      options->output = v;
    } else if (arg == "--raw") {
      const char *v = value("--raw");
      if (v == nullptr) return false;
      options->raw = v;
    } else if (arg == "--library" || arg == "--dll") {
      const char *v = value("--library");
      if (v == nullptr) return false;
      options->library = v;
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      std::fprintf(stderr, "tarvelo replay: unknown option '%s'\n", arg.c_str());
      return false;
    } else if (options->input.empty()) {
      options->input = arg;
    } else {
      std::fprintf(stderr, "tarvelo replay: more than one input file given\n");
      return false;
    }
  }
  return true;
}

// Writes to a temporary file beside the target and renames it on success, so
// a failed run never leaves a half-written result under the target's name.
class AtomicOutput {
 public:
  explicit AtomicOutput(const std::string &target) : target(target) {
    if (target == "-") {
      file = stdout;
      return;
    }
    temporary = target + ".partial";
    file = std::fopen(temporary.c_str(), "wb");
  }
  ~AtomicOutput() {
    if (file != nullptr && file != stdout) {
      std::fclose(file);
      std::remove(temporary.c_str());
    }
  }
  std::FILE *File() const { return file; }
  bool Commit(std::string *error) {
    if (file == stdout) return std::fflush(stdout) == 0;
    const bool written = std::ferror(file) == 0;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!written || !closed || std::rename(temporary.c_str(), target.c_str()) != 0) {
      std::remove(temporary.c_str());
      *error = target + ": write failed (" + std::strerror(errno) + ")";
      return false;
    }
    return true;
  }

 private:
  std::string target;
  std::string temporary;
  std::FILE *file = nullptr;
};

}  // namespace

int RunReplayCommand(int argc, char **argv) {
  Options options;
  bool help = false;
  if (!ParseOptions(argc, argv, &options, &help)) return 2;
  if (help) {
    PrintHelp();
    return 0;
  }

  InputSequence sequence;
  std::string error;
  if (options.input.empty()) {
    sequence = DefaultInputSequence(kDefaultDuration);
  } else if (!ReadInputSequence(options.input, &sequence, &error)) {
    std::fprintf(stderr, "tarvelo replay: %s\n", error.c_str());
    return 1;
  }

  ControllerLibrary library;
  const std::string libraryPath = options.library.empty() ? DefaultLibraryPath() : options.library;
  if (!LoadControllerLibrary(libraryPath, &library, &error)) {
    std::fprintf(stderr, "tarvelo replay: %s\n", error.c_str());
    return 1;
  }

  AtomicOutput csv(options.output);
  if (csv.File() == nullptr) {
    std::fprintf(stderr, "tarvelo replay: %s: cannot create (%s)\n", options.output.c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::unique_ptr<AtomicOutput> raw;
  if (!options.raw.empty()) {
    raw = std::make_unique<AtomicOutput>(options.raw);
    if (raw->File() == nullptr) {
      std::fprintf(stderr, "tarvelo replay: %s: cannot create (%s)\n", options.raw.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }

  // What the library prints (GBK) is shown as UTF-8 once it is done; with
  // the CSV on standard output only its termination message can be caught.
  StdoutCapture console;
  const bool csvOnStdout = csv.File() == stdout;
  if (!csvOnStdout) StartStdoutCapture(&console);

  const std::string header = CsvHeader();
  std::fwrite(header.data(), 1, header.size(), csv.File());

  const auto &records = sequence.records;
  const size_t firstStep = sequence.firstRecordIsInit ? 1 : 0;
  uint32_t storage[TARVELO_STORAGE_WORDS] = {};
  double outputs[TARVELO_OUTPUT_COUNT] = {};
  HostInstance *instance = nullptr;
  library.init(&instance, 0, TARVELO_INPUT_COUNT, TARVELO_OUTPUT_COUNT,
               kDefaultParameterVector.data(), records[0].inputs.data(), outputs, 1, storage,
               records[0].time, 0.0);
  size_t connectedStep = records.size();
  std::string line;
  for (size_t k = firstStep; k < records.size(); ++k) {
    library.step(instance, 0, records[k].inputs.data(), outputs, 1, storage, records[k].time);
    line.clear();
    AppendNumber(line, records[k].time);
    for (double value : outputs) {
      line += ',';
      AppendNumber(line, value);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), csv.File());
    if (raw) std::fwrite(outputs, sizeof(double), TARVELO_OUTPUT_COUNT, raw->File());
    if (connectedStep == records.size() && outputs[3] != 0.0) connectedStep = k;
  }
  // The library's termination message goes to standard output: keep it out
  // of a CSV written there.
  if (csvOnStdout) {
    std::fflush(stdout);
    StartStdoutCapture(&console);
  }
  library.terminate(instance);
  UnloadControllerLibrary(&library);
  const std::string printed = GbkToUtf8(FinishStdoutCapture(&console));
  std::fputs(printed.c_str(), csvOnStdout ? stderr : stdout);

  if (!csv.Commit(&error) || (raw && !raw->Commit(&error))) {
    std::fprintf(stderr, "tarvelo replay: %s\n", error.c_str());
    return 1;
  }
  const size_t steps = records.size() - firstStep;
  std::fprintf(stderr, "tarvelo replay: %zu steps (%.4f s to %.4f s) -> %s\n", steps,
               records[firstStep].time, records.back().time, options.output.c_str());
  if (connectedStep < records.size()) {
    std::fprintf(stderr, "  connect command raised at t = %.4f s (step %zu)\n",
                 records[connectedStep].time, connectedStep);
  } else {
    std::fprintf(stderr, "  connect command not raised\n");
  }
  return 0;
}

}  // namespace tarvelo

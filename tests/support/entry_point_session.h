// One instance of the loaded library whose three entry points the test calls
// itself, with whatever counts, flags, storage words and times it chooses,
// inside a temporary working directory of its own and with its console
// output captured; and what such tests compare the console and outputs with.
#ifndef TARVELO_TESTS_SUPPORT_ENTRY_POINT_SESSION_H
#define TARVELO_TESTS_SUPPORT_ENTRY_POINT_SESSION_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/loaded_library.h"
#include "support/reference_run.h"
#include "support/working_directory.h"
#include "tarvelo/parameters.h"

namespace tarvelo::testing {

// "执行终止函数" in GBK plus the line end.
inline const std::string kTerminationBytes = "\xD6\xB4\xD0\xD0\xD6\xD5\xD6\xB9\xBA\xAF\xCA\xFD\n";
// "存储区错误!" in GBK plus the line end.
inline const std::string kStorageErrorBytes = "\xB4\xE6\xB4\xA2\xC7\xF8\xB4\xED\xCE\xF3!\n";

inline std::string StorageErrorLine(double time) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Tnow:%f,  ", time);
  return buffer + kStorageErrorBytes;
}

inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size() - 1;
    lines.push_back(text.substr(start, end - start + 1));
    start = end + 1;
  }
  return lines;
}

// A quiet-NaN bit pattern no computation produces: an output still holding
// it was not written.
inline double Sentinel() {
  const uint64_t bits = 0x7FF8DEADBEEF0001ull;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline bool IsSentinel(double value) { return Bits(value) == Bits(Sentinel()); }

// Google Test reports on standard output, which a session captures: failures
// are echoed to standard error as well, so they stay visible.
class FailureEcho : public ::testing::EmptyTestEventListener {
  void OnTestPartResult(const ::testing::TestPartResult &result) override {
    if (!result.failed()) return;
    std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?",
                 result.line_number(), result.message());
  }
};
inline const bool kFailureEchoInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FailureEcho);
  return true;
}();

class EntryPointSession {
 public:
  EntryPointSession() : capture(folder.Path() / "console.bin") {
    EXPECT_TRUE(library.Ok()) << library.error;
    for (int k = 0; k < TARVELO_PARAMETER_COUNT; ++k) parameters[k] = kDefaultParameterVector[k];
  }
  EntryPointSession(const EntryPointSession &) = delete;
  EntryPointSession &operator=(const EntryPointSession &) = delete;
  ~EntryPointSession() {
    if (instance != nullptr && !terminated) library.terminate(instance);
    if (!consoleRead) capture.Finish();
  }

  int32_t Init(double time, int32_t inputCount = 22, int32_t outputCount = 22,
               int32_t storageFlag = 1) {
    return library.init(&instance, 0, inputCount, outputCount, parameters, inputs, outputs,
                        storageFlag, storage, time, 0.0);
  }
  // Fills the outputs with the sentinel first, so the caller can see which
  // elements the step wrote.
  int32_t Step(double time, int32_t storageFlag = 1) {
    for (double &o : outputs) o = Sentinel();
    return library.step(instance, 0, inputs, outputs, storageFlag, storage, time);
  }
  int32_t Terminate() {
    terminated = true;
    return library.terminate(instance);
  }
  // Everything written to standard output so far; ends the capture.
  std::string Console() {
    consoleRead = true;
    return capture.Finish();
  }
  std::string InputTrace() const {
    return ReadFile((folder.Path() / "TarveloDLLinput.txt").string());
  }
  std::string OutputTrace() const {
    return ReadFile((folder.Path() / "TarveloDLLoutput.txt").string());
  }
  const std::filesystem::path &Folder() const { return folder.Path(); }
  LoadedLibrary &Library() { return library; }

  HostInstance *instance = nullptr;
  double parameters[32] = {};
  double inputs[TARVELO_INPUT_COUNT] = {};
  double outputs[TARVELO_OUTPUT_COUNT] = {};
  uint32_t storage[TARVELO_STORAGE_WORDS] = {};

 private:
  LoadedLibrary library;
  ScopedWorkingDirectory folder;
  StdoutCapture capture;
  bool terminated = false;
  bool consoleRead = false;
};

}  // namespace tarvelo::testing

#endif

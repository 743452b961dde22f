// What the FMU tests share: the reference runs, a scoped working folder,
// runs of the controller library through the host loader, and an FMU opened
// through our importer, for either version of the standard.
#ifndef TARVELO_FMI_TESTS_FMU_TEST_SUPPORT_H
#define TARVELO_FMI_TESTS_FMU_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fmu_importer.h"
#include "tarvelo_loader.h"

namespace tarvelo::fmi::testing {

inline constexpr int kRecord = 23;  // time, then 22 inputs
inline constexpr int kOutputs = 22;
inline constexpr double kStep = 50e-6;

inline std::string ReadFile(const std::string &path) {
  std::string data;
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return data;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, n);
  std::fclose(file);
  return data;
}

// A reference file, decompressed with the xz tool; empty on failure.
inline std::string ReadGolden(const std::string &name) {
  const std::string command = "xz -dc '" TARVELO_GOLDEN_DIR "/" + name + "'";
  std::FILE *pipe = popen(command.c_str(), "r");
  std::string data;
  if (pipe == nullptr) return data;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) data.append(buffer, n);
  pclose(pipe);
  return data;
}

inline std::vector<double> AsDoubles(const std::string &bytes) {
  std::vector<double> values(bytes.size() / sizeof(double));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
  return values;
}

// Equal bit for bit (so -0.0 differs from +0.0); any two NaNs count as equal.
inline bool SameValue(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b);
}

inline void ExpectSameOutputs(const std::vector<double> &actual,
                              const std::vector<double> &expected) {
  ASSERT_EQ(actual.size(), expected.size());
  int reported = 0;
  for (size_t k = 0; k < actual.size() && reported < 10; ++k) {
    if (!SameValue(actual[k], expected[k])) {
      ADD_FAILURE() << "step " << k / kOutputs << " output " << k % kOutputs << ": got "
                    << actual[k] << ", expected " << expected[k];
      ++reported;
    }
  }
}

// Changes into a fresh temporary folder for the object's lifetime.
class ScopedFolder {
 public:
  ScopedFolder() {
    previous = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvelo-fmu-XXXXXX").string();
    path = mkdtemp(pattern.data());
    std::filesystem::current_path(path);
  }
  ~ScopedFolder() {
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  const std::filesystem::path &Path() const { return path; }

 private:
  std::filesystem::path previous;
  std::filesystem::path path;
};

inline const char *FmuPath(int version) {
  return version == 2 ? TARVELO_FMU2_PATH : TARVELO_FMU3_PATH;
}

// The library driven the way the reference runs were made, with the inputs
// of record k held for `hold` steps from step k (hold 1: every record).
inline std::vector<double> LibraryRun(const std::vector<double> &records, size_t steps,
                                      size_t hold = 1,
                                      const double *parameters = kDefaultParameterVector.data()) {
  ScopedFolder folder;  // for the library's trace files
  ControllerLibrary library;
  std::string error;
  EXPECT_TRUE(LoadControllerLibrary(TARVELO_DLL_PATH, &library, &error)) << error;
  ControllerSession session;
  EXPECT_TRUE(StartSession(library, parameters, &records[1], records[0], &session, &error))
      << error;
  std::vector<double> outputs(steps * kOutputs);
  for (size_t k = 0; k < steps; ++k) {
    const double *record = &records[(k - k % hold) * kRecord];
    StepSession(session, record + 1, &outputs[k * kOutputs], StepTime(static_cast<int64_t>(k)));
  }
  EndSession(&session);
  UnloadControllerLibrary(&library);
  return outputs;
}

// An FMU unpacked into a scoped folder and loaded; the folder is also the
// working directory (trace files land there).
struct OpenedFmu {
  ScopedFolder folder;
  FmuSession session;
  explicit OpenedFmu(int version) {
    std::string error;
    EXPECT_TRUE(OpenFmu(FmuPath(version), (folder.Path() / "fmu").string(), &session, &error))
        << error;
  }
  ~OpenedFmu() { CloseFmu(&session); }
  OpenedFmu(const OpenedFmu &) = delete;
  OpenedFmu &operator=(const OpenedFmu &) = delete;
};

// Steps an initialised instance through records [first, first + count): for
// each, set the record's inputs, one 50 us step, get the outputs.
inline std::vector<double> FmuSteps(FmuSession &s, const std::vector<double> &records, size_t first,
                                    size_t count) {
  std::vector<double> outputs(count * kOutputs);
  for (size_t k = 0; k < count; ++k) {
    const size_t n = first + k;
    const double *record = &records[n * kRecord];
    EXPECT_EQ(SetReals(s, s.inputs, record + 1), 0);
    const int status = DoStep(s, records[0] + static_cast<double>(n) * kStep, kStep);
    EXPECT_EQ(status, 0) << "step " << n;
    if (status != 0) break;
    EXPECT_EQ(GetReals(s, s.outputs, &outputs[k * kOutputs]), 0);
  }
  return outputs;
}

inline std::string LogText(const FmuSession &s) {
  std::string text;
  for (const LogRecord &r : s.log) text += "[" + r.category + "] " + r.message + "\n";
  return text;
}

}  // namespace tarvelo::fmi::testing

#endif  // TARVELO_FMI_TESTS_FMU_TEST_SUPPORT_H

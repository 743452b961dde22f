// The controller library loaded through its exported C interface, as a host
// loads it, plus a scoped temporary working directory for its trace files
// and a capture of what it writes to standard output.
#ifndef TARVELO_TESTS_SUPPORT_LOADED_LIBRARY_H
#define TARVELO_TESTS_SUPPORT_LOADED_LIBRARY_H

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tarvelo/tarvelo_dll.h"

namespace tarvelo::testing {

struct LoadedLibrary {
  void *handle = nullptr;
  decltype(&InitTarveloDLL) init = nullptr;
  decltype(&StepTarveloDLL) step = nullptr;
  decltype(&TerminateTarveloDLL) terminate = nullptr;

  explicit LoadedLibrary(const char *path = TARVELO_DLL_PATH) {
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    init = reinterpret_cast<decltype(init)>(dlsym(handle, "InitTarveloDLL"));
    step = reinterpret_cast<decltype(step)>(dlsym(handle, "StepTarveloDLL"));
    terminate = reinterpret_cast<decltype(terminate)>(dlsym(handle, "TerminateTarveloDLL"));
  }
  ~LoadedLibrary() {
    if (handle != nullptr) dlclose(handle);
  }
  bool ok() const { return init != nullptr && step != nullptr && terminate != nullptr; }
};

// Changes into a fresh temporary folder for the object's lifetime.
class ScopedWorkingDirectory {
 public:
  ScopedWorkingDirectory() {
    previous_ = std::filesystem::current_path();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarvelo-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    std::filesystem::current_path(path_);
  }
  ~ScopedWorkingDirectory() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path &path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Sends file descriptor 1 to a file until Finish() returns its bytes.
class StdoutCapture {
 public:
  explicit StdoutCapture(const std::filesystem::path &file) : file_(file) {
    std::fflush(stdout);
    saved_ = dup(1);
    std::FILE *target = std::fopen(file_.c_str(), "wb");
    dup2(fileno(target), 1);
    std::fclose(target);
  }
  std::string Finish() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    std::string data;
    if (std::FILE *in = std::fopen(file_.c_str(), "rb")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) data.append(buffer, n);
      std::fclose(in);
    }
    return data;
  }

 private:
  std::filesystem::path file_;
  int saved_ = -1;
};

inline constexpr double kDefaultParameters[TARVELO_PARAMETER_COUNT] = {
    0.25, 0.01, 0.25, 0.01, 0.05, 0.05, 0.05, 0.05, 0, 0,
    0.03, 0.001, 2.5, 0,    0,    0,    0,    0,    0, 1.100000023841858};

}  // namespace tarvelo::testing

#endif

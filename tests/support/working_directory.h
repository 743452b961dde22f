// A scoped temporary working directory (the library writes its trace files
// into the current one) and a capture of what it writes to standard output.
#ifndef TARVELO_TESTS_SUPPORT_WORKING_DIRECTORY_H
#define TARVELO_TESTS_SUPPORT_WORKING_DIRECTORY_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarvelo::testing {

// Changes into a fresh temporary folder for the object's lifetime.
class ScopedWorkingDirectory {
 public:
  ScopedWorkingDirectory() {
    previous = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvelo-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror(pattern.c_str());
      std::abort();
    }
    path = pattern;
    std::filesystem::current_path(path);
  }
  ~ScopedWorkingDirectory() {
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ScopedWorkingDirectory(const ScopedWorkingDirectory &) = delete;
  ScopedWorkingDirectory &operator=(const ScopedWorkingDirectory &) = delete;
  const std::filesystem::path &Path() const { return path; }

 private:
  std::filesystem::path previous;
  std::filesystem::path path;
};

// Sends file descriptor 1 to a file until Finish() returns its bytes.
class StdoutCapture {
 public:
  explicit StdoutCapture(const std::filesystem::path &file) : file(file) {
    std::fflush(stdout);
    saved = dup(1);
    std::FILE *target = std::fopen(file.c_str(), "wb");
    dup2(fileno(target), 1);
    std::fclose(target);
  }
  StdoutCapture(const StdoutCapture &) = delete;
  StdoutCapture &operator=(const StdoutCapture &) = delete;
  std::string Finish() {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string data;
    if (std::FILE *in = std::fopen(file.c_str(), "rb")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) data.append(buffer, n);
      std::fclose(in);
    }
    return data;
  }

 private:
  std::filesystem::path file;
  int saved = -1;
};

}  // namespace tarvelo::testing

#endif

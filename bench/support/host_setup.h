// What every controller benchmark shares with a simulation host beyond the
// library itself (opened through the host loader, see
// tests/support/loaded_library.h, with the parameter table's defaults): a
// scratch working directory for the trace files, and a console kept apart
// from the library's own messages.
#ifndef TARVELO_BENCH_SUPPORT_HOST_SETUP_H
#define TARVELO_BENCH_SUPPORT_HOST_SETUP_H

#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <cstdio>
#include <filesystem>
#include <ios>
#include <ostream>
#include <string>

namespace tarvelo::bench {

// The library writes its trace files into the current directory: the whole
// run happens in a fresh temporary one, removed at the end.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    previous_ = std::filesystem::current_path();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarvelo-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    if (path_.empty()) return;
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory &) = delete;
  ScratchDirectory &operator=(const ScratchDirectory &) = delete;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Terminate prints a message on standard output once per instance, thousands
// of times in a benchmark: standard output goes to /dev/null while the report
// is written to the original one.
class QuietConsole {
 public:
  QuietConsole()
      : reportFd_(dup(1)),
        buffer_(reportFd_, std::ios::out),
        stream_(&buffer_) {
    std::fflush(stdout);
    if (std::FILE *null = std::fopen("/dev/null", "w")) {
      dup2(fileno(null), 1);
      std::fclose(null);
    }
  }
  ~QuietConsole() {
    stream_.flush();
    std::fflush(stdout);
    dup2(reportFd_, 1);
  }
  QuietConsole(const QuietConsole &) = delete;
  QuietConsole &operator=(const QuietConsole &) = delete;
  std::ostream &stream() { return stream_; }

 private:
  int reportFd_;
  __gnu_cxx::stdio_filebuf<char> buffer_;
  std::ostream stream_;
};

}  // namespace tarvelo::bench

#endif

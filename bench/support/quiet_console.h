// A console kept apart from the library's own messages, for the benchmark
// programs. (They open the library as the tests do,
// tests/support/loaded_library.h, and keep its trace files in a
// tests/support/working_directory.h folder.)
#ifndef TARVELO_BENCH_SUPPORT_QUIET_CONSOLE_H
#define TARVELO_BENCH_SUPPORT_QUIET_CONSOLE_H

#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <cstdio>
#include <ios>
#include <ostream>

namespace tarvelo::bench {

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

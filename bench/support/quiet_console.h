// A console kept apart from the library's own messages, for the benchmark
// programs. (They open the library as the tests do,
// tests/support/loaded_library.h, and keep its trace files in a
// tests/support/working_directory.h folder.)
#ifndef TARVELO_BENCH_SUPPORT_QUIET_CONSOLE_H
#define TARVELO_BENCH_SUPPORT_QUIET_CONSOLE_H

#include <unistd.h>

#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <ios>
#include <ostream>

namespace tarvelo::bench {

// Terminate prints a message on standard output once per instance, thousands
// of times in a benchmark: standard output goes to /dev/null while the report
// is written to the original one.
class QuietConsole {
 public:
  QuietConsole() : reportFd(dup(1)), buffer(reportFd, std::ios::out), stream(&buffer) {
    std::fflush(stdout);
    if (std::FILE *null = std::fopen("/dev/null", "w")) {
      dup2(fileno(null), 1);
      std::fclose(null);
    }
  }
  ~QuietConsole() {
    stream.flush();
    std::fflush(stdout);
    dup2(reportFd, 1);
  }
  QuietConsole(const QuietConsole &) = delete;
  QuietConsole &operator=(const QuietConsole &) = delete;
  std::ostream &Stream() { return stream; }

 private:
  int reportFd;
  __gnu_cxx::stdio_filebuf<char> buffer;
  std::ostream stream;
};

}  // namespace tarvelo::bench

#endif

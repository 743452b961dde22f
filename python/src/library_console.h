// What the controller library prints goes to C's `stdout` in GBK (code page
// 936), the encoding of the console it was written for. While a call into
// the library runs, `stdout` points at a stream of ours; afterwards the bytes
// are decoded and written to Python's sys.stdout, so that a terminal, a
// notebook or pytest's capture shows the messages as text.
#ifndef TARVELO_PYTHON_LIBRARY_CONSOLE_H
#define TARVELO_PYTHON_LIBRARY_CONSOLE_H

#include <string>

namespace tarvelo::python {

// Held around every call into the library (the interpreter lock held on
// entry and exit). Calls from several threads nest: `stdout` is restored
// when the last one leaves.
class LibraryConsoleScope {
 public:
  LibraryConsoleScope();
  ~LibraryConsoleScope();
  LibraryConsoleScope(const LibraryConsoleScope &) = delete;
  LibraryConsoleScope &operator=(const LibraryConsoleScope &) = delete;

  // Writes what the library printed so far to sys.stdout as text.
  static void ShowPrinted();
};

// The library's bytes as text (invalid sequences as U+FFFD).
std::string LibraryBytesToText(const std::string &bytes);

}  // namespace tarvelo::python

#endif

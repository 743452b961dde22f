#include "library_console.h"

#include <pybind11/pybind11.h>

#include <cstdio>
#include <mutex>

namespace py = pybind11;

namespace tarvelo::python {
namespace {

struct Console {
  std::mutex mutex;
  int depth = 0;
  FILE *saved = nullptr;
  FILE *stream = nullptr;  // made once, kept for the process
  std::string printed;
};

Console &TheConsole() {
  static Console console;
  return console;
}

ssize_t Collect(void *cookie, const char *data, size_t size) {
  static_cast<Console *>(cookie)->printed.append(data, size);
  return static_cast<ssize_t>(size);
}

}  // namespace

LibraryConsoleScope::LibraryConsoleScope() {
  Console &c = TheConsole();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.stream == nullptr) {
    cookie_io_functions_t functions{};
    functions.write = Collect;
    c.stream = fopencookie(&c, "w", functions);
    if (c.stream == nullptr) return;  // the bytes then go where they always went
    setvbuf(c.stream, nullptr, _IONBF, 0);
  }
  if (c.depth++ == 0) {
    std::fflush(stdout);
    c.saved = stdout;
    stdout = c.stream;  // glibc's stdout is a plain variable, shared with the library
  }
}

LibraryConsoleScope::~LibraryConsoleScope() {
  Console &c = TheConsole();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.stream == nullptr || c.depth == 0) return;
  if (--c.depth == 0) {
    std::fflush(stdout);
    stdout = c.saved;
  }
}

void LibraryConsoleScope::ShowPrinted() {
  std::string bytes;
  {
    Console &c = TheConsole();
    std::lock_guard<std::mutex> lock(c.mutex);
    bytes.swap(c.printed);
  }
  if (bytes.empty() || !Py_IsInitialized()) return;
  try {
    py::object out = py::module_::import("sys").attr("stdout");
    if (out.is_none()) return;
    py::str text = LibraryBytesToText(bytes);
    try {
      out.attr("write")(text);
    } catch (py::error_already_set &) {
      // A console that cannot show the characters gets them escaped.
      out.attr("write")(text.attr("encode")("ascii", "backslashreplace").attr("decode")("ascii"));
    }
    out.attr("flush")();
  } catch (py::error_already_set &) {
    // sys.stdout closed or gone (interpreter shutting down): nowhere to show it.
  }
}

std::string LibraryBytesToText(const std::string &bytes) {
  return py::bytes(bytes).attr("decode")("gbk", "replace").cast<std::string>();
}

}  // namespace tarvelo::python

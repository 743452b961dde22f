// The controller library opened through the host loader for the lifetime of
// the object, as a simulation host opens it. Its entry points are called as
// library.init(...), library.step(...) and library.terminate(...).
#ifndef TARVELO_TESTS_SUPPORT_LOADED_LIBRARY_H
#define TARVELO_TESTS_SUPPORT_LOADED_LIBRARY_H

#include <string>

#include "tarvelo/parameters.h"
#include "tarvelo_loader.h"

namespace tarvelo::testing {

struct LoadedLibrary : ControllerLibrary {
  explicit LoadedLibrary(const char *path = TARVELO_DLL_PATH) {
    LoadControllerLibrary(path, this, &error);
  }
  ~LoadedLibrary() { UnloadControllerLibrary(this); }
  LoadedLibrary(const LoadedLibrary &) = delete;
  LoadedLibrary &operator=(const LoadedLibrary &) = delete;

  bool Ok() const { return init != nullptr; }

  std::string error;  // the loader's message when loading failed
};

}  // namespace tarvelo::testing

#endif

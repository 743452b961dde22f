// Loads the controller library the way a simulation host does: by file name,
// resolving the three exported entry points, and nothing else.
#ifndef TARVELO_CLI_LIBRARY_LOADER_H
#define TARVELO_CLI_LIBRARY_LOADER_H

#include <string>

#include "tarvelo/tarvelo_dll.h"

namespace tarvelo {

using InitFunction = decltype(&InitTarveloDLL);
using StepFunction = decltype(&StepTarveloDLL);
using TerminateFunction = decltype(&TerminateTarveloDLL);

struct ControllerLibrary {
  void *handle = nullptr;
  std::string path;
  InitFunction init = nullptr;
  StepFunction step = nullptr;
  TerminateFunction terminate = nullptr;
};

// Where the library is looked for when no path is given: $TARVELO_DLL, then
// next to the running program, then the build tree's src/ folder beside it.
std::string DefaultLibraryPath();

// Opens the library and resolves its entry points. On failure returns false
// and writes a message naming the file and the cause into *error.
bool LoadControllerLibrary(const std::string &path, ControllerLibrary *library,
                           std::string *error);

void UnloadControllerLibrary(ControllerLibrary *library);

}  // namespace tarvelo

#endif

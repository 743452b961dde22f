// Loads the controller library with the platform's own loader and resolves
// its three entry points, the way a simulation host does.
#ifndef TARVELO_WIN_HOST_CONTROLLER_LIBRARY_H
#define TARVELO_WIN_HOST_CONTROLLER_LIBRARY_H

#include <string>

#include "tarvelo/tarvelo_dll.h"

namespace tarvelo_host {

using InitFunction = decltype(&InitTarveloDLL);
using StepFunction = decltype(&StepTarveloDLL);
using TerminateFunction = decltype(&TerminateTarveloDLL);

struct ControllerLibrary {
  void *handle = nullptr;
  InitFunction init = nullptr;
  StepFunction step = nullptr;
  TerminateFunction terminate = nullptr;
};

// On Windows every entry point is resolved twice, by name and by its export
// ordinal (1, 2, 3), and the two addresses must agree; elsewhere by name.
// Returns false with a message in *error when the library or an entry point
// cannot be found.
bool LoadControllerLibrary(const std::string &path, ControllerLibrary *library,
                           std::string *error);
void UnloadControllerLibrary(ControllerLibrary *library);

}  // namespace tarvelo_host

#endif

// Loads the controller library the way a simulation host does: by file name,
// resolving its three exported entry points (and, where the platform has
// them, checking that each is also at its ordinal 1, 2, 3), and drives one
// instance through Init, Step and Terminate.
#ifndef TARVELO_LOADER_TARVELO_LOADER_H
#define TARVELO_LOADER_TARVELO_LOADER_H

#include <array>
#include <cstdint>
#include <string>

#include "shared_library.h"
#include "tarvelo/parameters.h"
#include "tarvelo/tarvelo_dll.h"

namespace tarvelo {

using InitFunction = decltype(&InitTarveloDLL);
using StepFunction = decltype(&StepTarveloDLL);
using TerminateFunction = decltype(&TerminateTarveloDLL);

struct ControllerLibrary {
  SharedLibrary library;
  InitFunction init = nullptr;
  StepFunction step = nullptr;
  TerminateFunction terminate = nullptr;
};

// The controller library's file name on this platform.
const char *ControllerLibraryFileName();

// Where the library is looked for when no path is given: $TARVELO_DLL, then
// next to the running program, then the build tree's src/ and lib/ folders
// beside it. The first that exists; else the one next to the program.
std::string DefaultLibraryPath();

// Opens the library and resolves the three entry points. On failure returns
// false and writes a message naming the file and the missing entry point (or
// the loader's cause) into *error; nothing stays loaded.
bool LoadControllerLibrary(const std::string &path, ControllerLibrary *library, std::string *error);
void UnloadControllerLibrary(ControllerLibrary *library);

// One instance of the controller, with the host's storage area.
struct ControllerSession {
  const ControllerLibrary *library = nullptr;
  HostInstance *instance = nullptr;
  std::array<uint32_t, TARVELO_STORAGE_WORDS> storage{};
  int32_t storageFlag = 1;
};

// Calls Init with these parameters (20 doubles), the initial inputs (22
// doubles; null for zeros), zero outputs and the storage flag. Returns false
// with a message when Init hands back no instance.
bool StartSession(const ControllerLibrary &library, const double *parameters,
                  const double *initialInputs, double time, ControllerSession *session,
                  std::string *error, int32_t storageFlag = 1);

inline int32_t StepSession(ControllerSession &session, const double *inputs, double *outputs,
                           double time) {
  return session.library->step(session.instance, 0, inputs, outputs, session.storageFlag,
                               session.storage.data(), time);
}

// Calls Terminate once; a session that was not started is left alone.
void EndSession(ControllerSession *session);

// The host time of step `index` at the controller's 50 us base step, index /
// 20000 s: the exact time rounded once, never a running sum (180000 steps
// summed give 8.999999999985695 s). The simulator keeps time the same way.
inline double StepTime(int64_t index) { return static_cast<double>(index) / 20000.0; }

}  // namespace tarvelo

#endif  // TARVELO_LOADER_TARVELO_LOADER_H

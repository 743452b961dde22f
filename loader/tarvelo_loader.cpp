/*
 * Finds, loads and drives the controller library. DefaultLibraryPath chooses the file, and
 * LoadControllerLibrary opens it and turns the three entry points into typed pointers.
 * StartSession creates one instance with the session's own storage area, StepSession advances it,
 * and EndSession terminates it. A session keeps a pointer to its ControllerLibrary, so the library
 * must stay loaded until EndSession has run.
 */
#include "tarvelo_loader.h"

#include <cstdlib>
#include <filesystem>

namespace tarvelo {
namespace {

struct EntryPoint {
  const char *name;
  int ordinal;
};
constexpr EntryPoint kEntryPoints[3] = {
    {"InitTarveloDLL", 1}, {"StepTarveloDLL", 2}, {"TerminateTarveloDLL", 3}};

bool Resolve(const SharedLibrary &library, const EntryPoint &entry, void **address,
             std::string *error) {
  *address = FindExport(library, entry.name);
  if (*address == nullptr) {
    *error = "controller library '" + library.path + "' does not export " + entry.name;
    return false;
  }
  // On Windows the export found by name must also be the one at its ordinal, so a library with the
  // right names at other ordinals is refused.
  if (ExportsHaveOrdinals() && FindExportByOrdinal(library, entry.ordinal) != *address) {
    *error = "controller library '" + library.path + "' does not export " + entry.name +
             " at ordinal " + std::to_string(entry.ordinal);
    return false;
  }
  return true;
}

}  // namespace

const char *ControllerLibraryFileName() {
#if defined(_WIN32)
  return "Tarvelo_DLL.dll";
#else
  return "Tarvelo_DLL.so";
#endif
}

std::string DefaultLibraryPath() {
  // A variable that is set but empty is skipped, and the search goes on.
  if (const char *env = std::getenv("TARVELO_DLL"); env != nullptr && *env != '\0') {
    return env;
  }
  const std::filesystem::path folder = ExecutableFolder();
  const char *name = ControllerLibraryFileName();
  for (const auto &candidate :
       {folder / name, folder / ".." / "src" / name, folder / ".." / "lib" / name}) {
    std::error_code ignored;
    if (std::filesystem::exists(candidate, ignored)) {
      // weakly_canonical takes the ".." out, so folder/../lib/NAME comes back as the parent
      // folder's lib/NAME.
      return std::filesystem::weakly_canonical(candidate, ignored).string();
    }
  }
  // Returned even though the file is missing, so the later load reports that path.
  return (folder / name).string();
}

bool LoadControllerLibrary(const std::string &path, ControllerLibrary *library,
                           std::string *error) {
  *library = ControllerLibrary{};
  if (!OpenSharedLibrary(path, &library->library, error)) {
    *error = "controller library: " + *error;
    return false;
  }
  void *addresses[3] = {};
  for (int k = 0; k < 3; ++k) {
    if (!Resolve(library->library, kEntryPoints[k], &addresses[k], error)) {
      // Any missing entry point closes the library and clears the pointers, so nothing stays
      // loaded.
      UnloadControllerLibrary(library);
      return false;
    }
  }
  library->init = reinterpret_cast<InitFunction>(addresses[0]);
  library->step = reinterpret_cast<StepFunction>(addresses[1]);
  library->terminate = reinterpret_cast<TerminateFunction>(addresses[2]);
  return true;
}

void UnloadControllerLibrary(ControllerLibrary *library) {
  CloseSharedLibrary(&library->library);
  *library = ControllerLibrary{};
}

bool StartSession(const ControllerLibrary &library, const double *parameters,
                  const double *initialInputs, double time, ControllerSession *session,
                  std::string *error, int32_t storageFlag) {
  *session = ControllerSession{};
  session->library = &library;
  session->storageFlag = storageFlag;
  // The same zeros stand in for absent initial inputs and serve as the output vector, which Init
  // only writes to its trace files.
  const double zeros[TARVELO_INPUT_COUNT] = {};
  library.init(&session->instance, 0, TARVELO_INPUT_COUNT, TARVELO_OUTPUT_COUNT, parameters,
               initialInputs != nullptr ? initialInputs : zeros, zeros, storageFlag,
               session->storage.data(), time, 0.0);
  // Init's return value is always 0, so a failure shows only as the instance left null by the
  // reset above.
  if (session->instance == nullptr) {
    *error = "InitTarveloDLL returned no instance (out of memory)";
    return false;
  }
  return true;
}

void EndSession(ControllerSession *session) {
  if (session->library != nullptr && session->instance != nullptr) {
    session->library->terminate(session->instance);
  }
  // Clearing the instance makes a second EndSession call Terminate no more.
  session->instance = nullptr;
}

}  // namespace tarvelo

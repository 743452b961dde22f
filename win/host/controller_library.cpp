/*
 * Opens a controller library with the platform loader and fills a ControllerLibrary with its three
 * entry points. LoadControllerLibrary opens the file and resolves each entry of kEntryPoints in
 * turn. Any failure unloads the library and leaves the struct reset. UnloadControllerLibrary
 * closes a non-null handle and resets every field, so it is also safe to call after a failed load.
 */
#include "controller_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tarvelo_host {
namespace {

struct EntryPoint {
  const char *name;
  int ordinal;
};
// The order matters: LoadControllerLibrary maps addresses 0, 1 and 2 to init, step and terminate.
constexpr EntryPoint kEntryPoints[3] = {
    {"InitTarveloDLL", 1}, {"StepTarveloDLL", 2}, {"TerminateTarveloDLL", 3}};

#if defined(_WIN32)

void *OpenLibrary(const std::string &path) { return LoadLibraryA(path.c_str()); }
void CloseLibrary(void *handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

bool Resolve(void *handle, const EntryPoint &entry, void **address, std::string *error) {
  const auto module = static_cast<HMODULE>(handle);
  const FARPROC byName = GetProcAddress(module, entry.name);
  const FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(entry.ordinal));
  // A name exported at a different ordinal is rejected, as is a missing name or ordinal; all three
  // cases give the same message.
  if (byName == nullptr || byOrdinal == nullptr || byName != byOrdinal) {
    *error = std::string(entry.name) + " is not exported by name and at ordinal " +
             std::to_string(entry.ordinal);
    return false;
  }
  *address = reinterpret_cast<void *>(byName);
  return true;
}

#else

// RTLD_NOW binds undefined symbols at load time, so a missing dependency fails here rather than at
// the first call.
void *OpenLibrary(const std::string &path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void CloseLibrary(void *handle) { dlclose(handle); }

bool Resolve(void *handle, const EntryPoint &entry, void **address, std::string *error) {
  *address = dlsym(handle, entry.name);
  if (*address == nullptr) {
    *error = std::string(entry.name) + " is not exported";
    return false;
  }
  return true;
}

#endif

}  // namespace

bool LoadControllerLibrary(const std::string &path, ControllerLibrary *library,
                           std::string *error) {
  library->handle = OpenLibrary(path);
  if (library->handle == nullptr) {
    *error = path + ": cannot be loaded";
    return false;
  }
  void *addresses[3] = {};
  for (int k = 0; k < 3; ++k) {
    if (!Resolve(library->handle, kEntryPoints[k], &addresses[k], error)) {
      // The struct is reset here, but *error keeps the message from Resolve.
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
  if (library->handle != nullptr) CloseLibrary(library->handle);
  *library = ControllerLibrary{};
}

}  // namespace tarvelo_host

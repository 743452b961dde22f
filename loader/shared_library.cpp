/*
 * Wraps the platform's loader behind one set of functions, choosing at compile time between
 * LoadLibraryA, GetProcAddress and FreeLibrary on Windows and dlopen, dlsym and dlclose elsewhere.
 * OpenSharedLibrary resets the SharedLibrary first, so a failed open leaves a null handle. Every
 * lookup returns null on a null handle. CloseSharedLibrary resets the struct after releasing it,
 * so a second close releases nothing.
 */
#include "shared_library.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

#include <filesystem>

namespace tarvelo {

#if defined(_WIN32)

bool OpenSharedLibrary(const std::string &path, SharedLibrary *library, std::string *error) {
  *library = SharedLibrary{};
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    *error = "cannot load '" + path + "': Windows error " + std::to_string(GetLastError());
    return false;
  }
  library->handle = module;
  library->path = path;
  return true;
}

void *FindExport(const SharedLibrary &library, const char *name) {
  if (library.handle == nullptr) return nullptr;
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library.handle), name));
}

void *FindExportByOrdinal(const SharedLibrary &library, int ordinal) {
  if (library.handle == nullptr) return nullptr;
  // MAKEINTRESOURCEA puts the ordinal in the low word of the name pointer, which GetProcAddress
  // then takes as an ordinal rather than a name.
  return reinterpret_cast<void *>(
      GetProcAddress(static_cast<HMODULE>(library.handle), MAKEINTRESOURCEA(ordinal)));
}

bool ExportsHaveOrdinals() { return true; }

void CloseSharedLibrary(SharedLibrary *library) {
  if (library->handle != nullptr) FreeLibrary(static_cast<HMODULE>(library->handle));
  *library = SharedLibrary{};
}

std::string ExecutableFolder() {
  char buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  // A length of MAX_PATH means the path was cut short, so it is treated like a failed call and the
  // working directory is used.
  if (length == 0 || length == MAX_PATH) return std::filesystem::current_path().string();
  return std::filesystem::path(std::string(buffer, length)).parent_path().string();
}

#else

bool OpenSharedLibrary(const std::string &path, SharedLibrary *library, std::string *error) {
  *library = SharedLibrary{};
  // A bare file name would make dlopen search the system's library path
  // instead of the folder the user means.
  const std::string target = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW resolves every symbol at open, so a missing dependency fails here rather than at the
  // first call.
  void *handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears the error it reports, so it is read only once.
    const char *cause = dlerror();
    *error = "cannot load '" + path + "': " + (cause != nullptr ? cause : "unknown error");
    return false;
  }
  library->handle = handle;
  library->path = path;
  return true;
}

void *FindExport(const SharedLibrary &library, const char *name) {
  if (library.handle == nullptr) return nullptr;
  return dlsym(library.handle, name);
}

// There are no ordinals here, and Resolve never calls this because ExportsHaveOrdinals is false.
void *FindExportByOrdinal(const SharedLibrary &, int) { return nullptr; }

bool ExportsHaveOrdinals() { return false; }

void CloseSharedLibrary(SharedLibrary *library) {
  if (library->handle != nullptr) dlclose(library->handle);
  *library = SharedLibrary{};
}

std::string ExecutableFolder() {
  std::error_code ignored;
  // Where the link cannot be read, the error is dropped and exe is empty.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ignored);
  return exe.empty() ? std::filesystem::current_path().string() : exe.parent_path().string();
}

#endif

}  // namespace tarvelo

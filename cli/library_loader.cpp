#include "library_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace tarvelo {
namespace {

std::filesystem::path ExecutableFolder() {
  std::error_code ignored;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ignored);
  return exe.empty() ? std::filesystem::current_path() : exe.parent_path();
}

}  // namespace

std::string DefaultLibraryPath() {
  if (const char *env = std::getenv("TARVELO_DLL"); env != nullptr && *env != '\0') {
    return env;
  }
  const auto folder = ExecutableFolder();
  for (const auto &candidate :
       {folder / "Tarvelo_DLL.so", folder / ".." / "src" / "Tarvelo_DLL.so",
        folder / ".." / "lib" / "Tarvelo_DLL.so"}) {
    if (std::filesystem::exists(candidate)) {
      return std::filesystem::weakly_canonical(candidate).string();
    }
  }
  return (folder / "Tarvelo_DLL.so").string();
}

bool LoadControllerLibrary(const std::string &path, ControllerLibrary *library,
                           std::string *error) {
  *library = ControllerLibrary{};
  // RTLD_LOCAL keeps the library's symbols to itself, as a host's loader does.
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *cause = dlerror();
    *error = "cannot load controller library '" + path + "': " +
             (cause != nullptr ? cause : "unknown error");
    return false;
  }
  library->handle = handle;
  library->path = path;
  library->init = reinterpret_cast<InitFunction>(dlsym(handle, "InitTarveloDLL"));
  library->step = reinterpret_cast<StepFunction>(dlsym(handle, "StepTarveloDLL"));
  library->terminate =
      reinterpret_cast<TerminateFunction>(dlsym(handle, "TerminateTarveloDLL"));
  if (library->init == nullptr || library->step == nullptr ||
      library->terminate == nullptr) {
    *error = "controller library '" + path +
             "' lacks one of InitTarveloDLL, StepTarveloDLL, TerminateTarveloDLL";
    UnloadControllerLibrary(library);
    return false;
  }
  return true;
}

void UnloadControllerLibrary(ControllerLibrary *library) {
  if (library->handle != nullptr) {
    dlclose(library->handle);
  }
  *library = ControllerLibrary{};
}

}  // namespace tarvelo

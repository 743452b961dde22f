// Opens a shared library with the platform's own loader (dlopen on Linux,
// LoadLibrary on Windows) and finds its exports, by name or by ordinal.
// Every model library the tools load (the controller's own three entry
// points, the IEEE/CIGRE model, the FMUs) is opened through here.
#ifndef TARVELO_LOADER_SHARED_LIBRARY_H
#define TARVELO_LOADER_SHARED_LIBRARY_H

#include <string>

namespace tarvelo {

struct SharedLibrary {
  void *handle = nullptr;
  std::string path;
};

// On failure returns false and writes "cannot load 'PATH': cause" to *error.
// Symbols stay local to the library (RTLD_LOCAL), as in a simulation host.
bool OpenSharedLibrary(const std::string &path, SharedLibrary *library, std::string *error);

// The address of an export, or null.
void *FindExport(const SharedLibrary &library, const char *name);

// The address of the export at this ordinal; null where there is none, and
// always null on platforms without export ordinals (Linux).
void *FindExportByOrdinal(const SharedLibrary &library, int ordinal);

// True where exports have ordinals (Windows).
bool ExportsHaveOrdinals();

void CloseSharedLibrary(SharedLibrary *library);

// The folder of the running program, or the working directory if unknown.
std::string ExecutableFolder();

}  // namespace tarvelo

#endif  // TARVELO_LOADER_SHARED_LIBRARY_H

/*
 * Loads a model library from a path into a CigreModel. It opens the library, looks up the eight
 * entry points by name and stores them beside an opaque handle. On any failure it writes one cause
 * into the caller's buffer and leaves the struct zeroed. CloseCigreModel undoes a successful open
 * and does nothing on a zeroed struct, so a caller can pair every Open with a Close without
 * tracking success.
 */
#include "model_loader.h"

#include <cstdio>
#include <string>

#include "shared_library.h"

namespace {

template <typename Function>
bool Resolve(const tarvelo::SharedLibrary &library, const char *name, Function *function,
             std::string *missing) {
  *function = reinterpret_cast<Function>(tarvelo::FindExport(library, name));
  // Only the first name that fails is kept, so the error names one export even when several are
  // absent; the later lookups still run.
  if (*function == nullptr && missing->empty()) *missing = name;
  return *function != nullptr;
}

}  // namespace

extern "C" int OpenCigreModel(const char *path, CigreModel *model, char *error, size_t errorSize) {
  *model = CigreModel{};
  auto *library = new tarvelo::SharedLibrary;
  std::string message;
  if (!tarvelo::OpenSharedLibrary(path, library, &message)) {
    std::snprintf(error, errorSize, "%s", message.c_str());
    delete library;
    return 0;
  }
  std::string missing;
  Resolve(*library, "Model_GetInfo", &model->getInfo, &missing);
  Resolve(*library, "Model_PrintInfo", &model->printInfo, &missing);
  Resolve(*library, "Model_FirstCall", &model->firstCall, &missing);
  Resolve(*library, "Model_CheckParameters", &model->checkParameters, &missing);
  Resolve(*library, "Model_Initialize", &model->initialize, &missing);
  Resolve(*library, "Model_Outputs", &model->outputs, &missing);
  Resolve(*library, "Model_Iterate", &model->iterate, &missing);
  Resolve(*library, "Model_Terminate", &model->terminate, &missing);
  if (!missing.empty()) {
    std::snprintf(error, errorSize, "'%s' does not export %s", path, missing.c_str());
    tarvelo::CloseSharedLibrary(library);
    delete library;
    *model = CigreModel{};
    return 0;
  }
  model->library = library;
  return 1;
}

extern "C" void CloseCigreModel(CigreModel *model) {
  auto *library = static_cast<tarvelo::SharedLibrary *>(model->library);
  if (library != nullptr) {
    tarvelo::CloseSharedLibrary(library);
    delete library;
  }
  *model = CigreModel{};
}

extern "C" void DefaultCigreModelPath(char *path, size_t size) {
#if defined(_WIN32)
  const char *name = "Tarvelo_CIGRE.dll";
  const char *separator = "\\";
#else
  const char *name = "Tarvelo_CIGRE.so";
  const char *separator = "/";
#endif
  std::snprintf(path, size, "%s%s%s", tarvelo::ExecutableFolder().c_str(), separator, name);
}

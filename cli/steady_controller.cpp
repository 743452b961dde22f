#include "steady_controller.h"

#include <filesystem>
#include <new>

#include "host/isolated_instance.h"
#include "report/sha256.h"
#include "shared_library.h"
#include "tarvelo_loader.h"

namespace tarvelo {
namespace {

bool WriteInitial(void *, const double *parameters, unsigned char *image) {
  return WriteInitialState(parameters, image);
}

bool Step(void *context, unsigned char *image, const double *inputs, double *outputs,
          std::uint32_t *storage) {
  return StepIsolated(*static_cast<IsolatedInstance *>(context), image, inputs, outputs, storage);
}

}  // namespace

const char kSteadyOptionsUsage[] =
    "      --from-steady    begin at the scenario's operating point, from a saved steady\n"
    "                       state (made by a run from standstill once, then kept)\n"
    "      --steady-cache DIR  folder of the saved steady states (default:\n"
    "                       $TARVELO_STEADY_CACHE, else $XDG_CACHE_HOME/tarvelo/steady-state)\n";

bool ParseSteadyOption(int argc, char **argv, int *i, SteadyStartOptions *options,
                       std::string *error) {
  const std::string arg = argv[*i];
  if (arg == "--from-steady") {
    options->wanted = true;
    return true;
  }
  if (arg != "--steady-cache") return false;
  if (*i + 1 >= argc) {
    *error = "--steady-cache needs a value";
    return true;
  }
  options->cacheFolder = argv[++*i];
  if (options->cacheFolder.empty()) *error = "--steady-cache needs a folder";
  return true;
}

bool OpenBuiltInController(sim::ImageController *controller, std::string *error) {
  std::string identity;
  if (!sim::Sha256File("/proc/self/exe", &identity, error)) return false;
  auto *instance = new (std::nothrow) IsolatedInstance{};
  if (instance == nullptr || !CreateIsolatedInstance(*instance)) {
    delete instance;
    *error = "out of memory for a controller instance";
    return false;
  }
  controller->imageBytes = kStateImageBytes;
  controller->writeInitial = WriteInitial;
  controller->step = Step;
  controller->context = instance;
  controller->identity = "sha256:" + identity;
  return true;
}

void CloseBuiltInController(sim::ImageController *controller) {
  auto *instance = static_cast<IsolatedInstance *>(controller->context);
  // With the termination message, as a run from standstill ends.
  if (instance != nullptr) TerminateIsolatedInstance(*instance);
  delete instance;
  *controller = sim::ImageController{};
}

bool CheckLibraryForSteadyStart(const std::string &libraryPath, std::string *error) {
  namespace fs = std::filesystem;
  const fs::path folder = ExecutableFolder();
  const char *name = ControllerLibraryFileName();
  std::error_code ec;
  for (const fs::path &built :
       {folder / name, folder / ".." / "src" / name, folder / ".." / "lib" / name}) {
    if (fs::exists(built, ec)) {
      if (fs::equivalent(built, libraryPath, ec)) return true;
      *error = "--from-steady runs the controller built into this program, and the library '" +
               libraryPath + "' is not the one built with it ('" + built.string() +
               "'): leave out --library (and TARVELO_DLL), or run from standstill";
      return false;
    }
  }
  // No library beside the program: the built-in controller is the only one.
  return true;
}

}  // namespace tarvelo

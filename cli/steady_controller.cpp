/*
 * Supplies the built-in controller that steady starts step, and the command-line handling around
 * it. ParseSteadyOption reads the two steady-start options. CheckLibraryForSteadyStart makes sure
 * a library given by path is the one built beside this program. OpenBuiltInController wraps a
 * newly created IsolatedInstance in a sim::ImageController: its callbacks forward to
 * WriteInitialState and StepIsolated, and it is named by the program's build ID, else by the
 * SHA-256 of its file. Callers check the library first, then open, run and close;
 * CloseBuiltInController terminates and deletes the instance held in the controller's context.
 */
#include "steady_controller.h"

#include <elf.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "common/sha256.h"
#include "host/isolated_instance.h"
#include "shared_library.h"
#include "tarvelo_loader.h"

namespace tarvelo {
namespace {

// The program's GNU build ID: the linker's hash of the whole program file,
// read from its note in memory (hashing the file itself costs a case's
// worth of time). Empty when the program was linked without one.
std::string ProgramBuildId() {
  std::string id;
  // dl_iterate_phdr calls back for every loaded object, and the program comes first. The callback
  // returns 1 at its end, which stops the walk after the program.
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *out) {
        for (int k = 0; k < info->dlpi_phnum; ++k) {
          const ElfW(Phdr) &segment = info->dlpi_phdr[k];
          if (segment.p_type != PT_NOTE) continue;
          const auto *at =
              reinterpret_cast<const unsigned char *>(info->dlpi_addr + segment.p_vaddr);
          const unsigned char *end = at + segment.p_memsz;
          // Each note is a header, then its name padded to a multiple of 4, then its descriptor
          // padded the same way. A name size of 4 puts the descriptor 4 bytes after the header,
          // and a 20-byte descriptor moves the next note 20 bytes further on.
          while (at + sizeof(ElfW(Nhdr)) <= end) {
            ElfW(Nhdr) note;
            std::memcpy(&note, at, sizeof note);
            const unsigned char *name = at + sizeof note;
            const unsigned char *desc = name + ((note.n_namesz + 3) & ~3U);
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                std::memcmp(name, "GNU", 4) == 0 && desc + note.n_descsz <= end) {
              auto &text = *static_cast<std::string *>(out);
              // Each byte becomes two lowercase hex digits, so a 20-byte ID gives 40 characters.
              for (unsigned i = 0; i < note.n_descsz; ++i) {
                char pair[3];
                std::snprintf(pair, sizeof pair, "%02x", desc[i]);
                text += pair;
              }
              return 1;
            }
            at = desc + ((note.n_descsz + 3) & ~3U);
          }
        }
        return 1;  // the first object is the program: look no further
      },
      &id);
  return id;
}

// The context is unused: the initial image depends only on the parameters.
bool WriteInitial(void *, const double *parameters, unsigned char *image) {
  return WriteInitialState(parameters, image);
}

bool Step(void *context, unsigned char *image, const double *inputs, double *outputs,
          std::uint32_t *storage) {
  // The context is the IsolatedInstance that OpenBuiltInController stored.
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
  // Any other argument returns false with *i and *error untouched. A missing value leaves *i where
  // it is; an empty value is consumed and still reported.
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
  std::string identity = ProgramBuildId();
  // The "build-id:" and "sha256:" prefixes keep the two kinds of identity from being taken for
  // each other. When the file cannot be hashed, Sha256File's message is left in *error.
  if (!identity.empty()) {
    identity = "build-id:" + identity;
  } else if (sim::Sha256File("/proc/self/exe", &identity, error)) {
    identity = "sha256:" + identity;
  } else {
    return false;
  }
  // The nothrow form gives null instead of throwing. Deleting null does nothing, so one branch
  // serves both failures, with the same message.
  auto *instance = new (std::nothrow) IsolatedInstance{};
  if (instance == nullptr || !CreateIsolatedInstance(*instance)) {
    delete instance;
    *error = "out of memory for a controller instance";
    return false;
  }
  controller->imageBytes = kStateImageBytes;
  controller->writeInitial = WriteInitial;
  controller->step = Step;
  // The controller owns the instance from here on, until CloseBuiltInController deletes it.
  controller->context = instance;
  controller->identity = identity;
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
  // The first of these candidates that exists decides the outcome. If the given library does not
  // exist, equivalent reports false through ec, and the mismatch message follows.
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

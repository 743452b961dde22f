// tarvelo info: what a model library declares to its host. With --cigre,
// the IEEE/CIGRE model library's metadata as an EMT tool reads it through
// Model_GetInfo.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "commands.h"
#include "model_loader.h"
#include "model_metadata.h"
#include "shared_library.h"

namespace tarvelo {
namespace {

void PrintHelp() {
  std::printf(
      "usage: tarvelo info --cigre [--library PATH] [--markdown]\n"
      "\n"
      "Loads the IEEE/CIGRE model library (Tarvelo_CIGRE) as an EMT tool does and prints\n"
      "what Model_GetInfo declares: name, version, sample time, mode, and every input,\n"
      "output and parameter with its unit, default and range. The metadata is checked\n"
      "against the interface's rules; a breach is reported and the exit status is 1.\n"
      "\n"
      "  --library PATH  the model library (default: Tarvelo_CIGRE.so from the build)\n"
      "  --markdown      print the port and parameter tables as Markdown\n");
}

// The build tree keeps the model library in cigre/ beside cli/.
std::string DefaultPath() {
  // The candidates are checked in order: beside the executable, then the build tree's cigre
  // folder. The first one that exists is returned, normalised to drop the "..".
  const std::filesystem::path folder = ExecutableFolder();
  for (const auto &candidate :
       {folder / "Tarvelo_CIGRE.so", folder / ".." / "cigre" / "Tarvelo_CIGRE.so"}) {
    std::error_code ignored;
    if (std::filesystem::exists(candidate, ignored)) return candidate.lexically_normal().string();
  }
  // If neither exists, the path beside the executable is used, so the open error names it.
  return (folder / "Tarvelo_CIGRE.so").string();
}

}  // namespace

int RunInfoCommand(int argc, char **argv) {
  bool cigre = false;
  bool markdown = false;
  std::string path;
  for (int k = 0; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--help" || arg == "-h") {
      PrintHelp();
      return 0;
    } else if (arg == "--cigre") {
      cigre = true;
    } else if (arg == "--markdown") {
      markdown = true;
    } else if (arg == "--library" || arg == "--dll") {
      // A trailing --library with no value is a usage error, exit status 2.
      if (k + 1 >= argc) {
        std::fprintf(stderr, "tarvelo info: %s needs a value\n", arg.c_str());
        return 2;
      }
      path = argv[++k];
    } else {
      std::fprintf(stderr, "tarvelo info: unknown argument '%s' (see tarvelo info --help)\n",
                   arg.c_str());
      return 2;
    }
  }
  // --cigre is the only interface, but it must still be given explicitly.
  if (!cigre) {
    std::fprintf(stderr, "tarvelo info: say which interface: --cigre\n");
    return 2;
  }
  if (path.empty()) path = DefaultPath();
  CigreModel model;
  char error[512];
  // On failure OpenCigreModel fills the error buffer, and the exit status is 1, not the usage
  // status 2.
  if (!OpenCigreModel(path.c_str(), &model, error, sizeof error)) {
    std::fprintf(stderr, "tarvelo info: %s\n", error);
    return 1;
  }
  const IEEE_Cigre_DLLInterface_Model_Info *info = model.getInfo();
  if (markdown) {
    PrintCigreModelMarkdown(info);
  } else {
    PrintCigreModelInfo(info);
  }
  // Flushing here puts the printed tables out before anything the metadata check prints.
  std::fflush(stdout);
  // Only a return of exactly 1 counts as sound; any other value gives exit status 1.
  const bool sound = CheckCigreModelMetadata(info) == 1;
  CloseCigreModel(&model);
  return sound ? 0 : 1;
}

}  // namespace tarvelo

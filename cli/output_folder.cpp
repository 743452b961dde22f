#include "output_folder.h"

#include <filesystem>
#include <system_error>

namespace tarvelo {
namespace {

constexpr int kMaxNumberedFolders = 999;  // sim-out/default-2 to -999

// True when the path is free to write into: absent, or an empty folder.
bool IsFree(const std::filesystem::path &path, std::string *problem) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return true;
  if (ec) {
    *problem = "cannot be examined (" + ec.message() + ")";
    return false;
  }
  if (status.type() != std::filesystem::file_type::directory) {
    *problem = "is a file, not a folder";
    return false;
  }
  const bool empty = std::filesystem::is_empty(path, ec);
  if (ec) {
    *problem = "cannot be read (" + ec.message() + ")";
    return false;
  }
  if (!empty) *problem = "already holds results";
  return empty;
}

}  // namespace

bool ChooseOutputFolder(const std::string &requested, bool given, bool force, std::string *folder,
                        std::string *error) {
  std::string problem;
  if (IsFree(requested, &problem)) {
    *folder = requested;
    return true;
  }
  const bool isFolder = problem == "already holds results";
  if (isFolder && force) {
    *folder = requested;
    return true;
  }
  if (isFolder && !given) {
    for (int n = 2; n <= kMaxNumberedFolders; ++n) {
      const std::string candidate = requested + "-" + std::to_string(n);
      std::string ignored;
      if (IsFree(candidate, &ignored)) {
        *folder = candidate;
        return true;
      }
    }
    *error = requested + ": it and its numbered folders up to -" +
             std::to_string(kMaxNumberedFolders) +
             " already hold results; nothing was run and nothing overwritten (remove old ones, "
             "or give -o DIR)";
    return false;
  }
  *error = requested + ": " + problem + "; nothing was run and nothing overwritten (" +
           (isFolder ? "give --force to overwrite it, or another -o DIR)" : "give another -o DIR)");
  return false;
}

}  // namespace tarvelo

// The `tarvelo` program run as a user runs it: from a folder of its own, with
// what it printed kept. TARVELO_CLI_PATH names the program (set by the build).
#ifndef TARVELO_TESTS_SUPPORT_PROGRAM_RUN_H
#define TARVELO_TESTS_SUPPORT_PROGRAM_RUN_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tarvelo::testing_support {

inline std::string Slurp(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A new, empty folder under the system's temporary folder.
inline std::filesystem::path MakeTemporaryFolder(const std::string &stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
  return mkdtemp(pattern.data());
}

inline void RemoveFolder(const std::filesystem::path &folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

struct ProgramResult {
  int exitCode;
  std::string out;
  std::string err;
};

// `tarvelo ARGUMENTS` (shell words) run inside `folder`.
inline ProgramResult RunProgram(const std::filesystem::path &folder, const std::string &arguments) {
  const std::string command = "cd '" + folder.string() + "' && '" + TARVELO_CLI_PATH + "' " +
                              arguments + " >stdout.txt 2>stderr.txt";
  const int status = std::system(command.c_str());
  return {WEXITSTATUS(status), Slurp(folder / "stdout.txt"), Slurp(folder / "stderr.txt")};
}

}  // namespace tarvelo::testing_support

#endif

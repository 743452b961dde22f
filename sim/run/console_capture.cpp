#include "run/console_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarvelo::sim {

bool StartConsoleCapture(ConsoleCapture *capture, const std::string &path, std::string *error) {
  std::fflush(stdout);
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  capture->savedStdout = dup(STDOUT_FILENO);
  dup2(file, STDOUT_FILENO);
  close(file);
  return true;
}

void StopConsoleCapture(ConsoleCapture *capture) {
  if (capture->savedStdout < 0) return;
  std::fflush(stdout);
  dup2(capture->savedStdout, STDOUT_FILENO);
  close(capture->savedStdout);
  capture->savedStdout = -1;
}

}  // namespace tarvelo::sim

// The controller writes to standard output (a message at termination, the
// storage guard's warnings). While it runs, file descriptor 1 goes to a file
// in the output folder so the program's own output stays clean.
#ifndef TARVELO_SIM_RUN_CONSOLE_CAPTURE_H
#define TARVELO_SIM_RUN_CONSOLE_CAPTURE_H

#include <string>

namespace tarvelo::sim {

struct ConsoleCapture {
  int savedStdout = -1;
};

bool StartConsoleCapture(ConsoleCapture *capture, const std::string &path, std::string *error);
void StopConsoleCapture(ConsoleCapture *capture);

}  // namespace tarvelo::sim

#endif

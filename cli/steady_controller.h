// The controller built into the program, as an isolated instance stepped
// on a state image the simulator keeps: what `--from-steady` runs on
// (sim/run/steady_start.h). The library a run from standstill loads is
// packaged from the same objects.
#ifndef TARVELO_CLI_STEADY_CONTROLLER_H
#define TARVELO_CLI_STEADY_CONTROLLER_H

#include <string>

#include "run/closed_loop.h"

namespace tarvelo {

struct SteadyStartOptions {
  bool wanted = false;      // --from-steady, or the scenario's [initial] state = "running"
  std::string cacheFolder;  // --steady-cache; empty: the default folder
};

// Takes --from-steady and --steady-cache DIR at argv[*i] (advancing *i past
// a value). False when argv[*i] is neither; a missing value sets *error.
bool ParseSteadyOption(int argc, char **argv, int *i, SteadyStartOptions *options,
                       std::string *error);

// The usage lines of those two options.
extern const char kSteadyOptionsUsage[];

// The built-in controller, named by a hash of this program's file (which
// holds it and the plant): its GNU build ID, else the file's SHA-256.
// False with a message when memory or the file cannot be had.
bool OpenBuiltInController(sim::ImageController *controller, std::string *error);
// Ends it with the controller's termination message, as Terminate does.
void CloseBuiltInController(sim::ImageController *controller);

// A steady start steps the built-in controller: a library given by path
// must be the one built with this program, or the run would not be what was
// asked. False with a message otherwise.
bool CheckLibraryForSteadyStart(const std::string &libraryPath, std::string *error);

}  // namespace tarvelo

#endif

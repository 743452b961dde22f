// The controller linked into this program, stepped as an isolated instance
// (host/isolated_instance.h): every instance starts from the values a freshly
// loaded library has, so a study runs case after case in one process with
// the results a process per case gives. Its entry points have the library's
// signatures; no trace files are written. Instances must not step at the
// same time (one record of shared values in the process).
#ifndef TARVELO_CLI_IN_PROCESS_CONTROLLER_H
#define TARVELO_CLI_IN_PROCESS_CONTROLLER_H

#include "run/closed_loop.h"

namespace tarvelo {

sim::ControllerEntryPoints InProcessController();

}  // namespace tarvelo

#endif

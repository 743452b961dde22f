// Where a command writes its results, so that a rerun never silently
// destroys the results of the run before.
#ifndef TARVELO_CLI_OUTPUT_FOLDER_H
#define TARVELO_CLI_OUTPUT_FOLDER_H

#include <string>

namespace tarvelo {

// `requested` is the folder the user gave with -o (given = true) or the
// command's default. A folder that does not exist or is empty is used as
// it is. One that holds files is: with `force`, used (its files are
// overwritten); else, for the default, the next free numbered sibling
// (sim-out/default-2, -3, ...); else refused. On success *folder is the
// folder to create and use; on refusal false with a one-line *error naming
// the folder, what was kept and what to do.
bool ChooseOutputFolder(const std::string &requested, bool given, bool force, std::string *folder,
                        std::string *error);

}  // namespace tarvelo

#endif

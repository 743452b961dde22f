// Files the tools read whole (scenarios, grid codes, replay inputs) are
// read in chunks up to a stated size: /dev/zero, a pipe that never ends or
// a runaway generated file ends with a message instead of all the memory.
#ifndef TARVELO_SIM_COMMON_TEXT_FILE_READER_H
#define TARVELO_SIM_COMMON_TEXT_FILE_READER_H

#include <cstddef>
#include <string>

namespace tarvelo::sim {

// Largest scenario or grid-code file read: a hand-written file is a few kB.
constexpr std::size_t kMaxScenarioFileBytes = std::size_t{4} << 20;  // 4 MiB

// Reads the file at `path` into *bytes. A file longer than maxBytes, or one
// that cannot be opened or read, returns false with one line naming the
// file, the limit and what to do in *error.
bool ReadBoundedFile(const std::string &path, std::size_t maxBytes, std::string *bytes,
                     std::string *error);

}  // namespace tarvelo::sim

#endif

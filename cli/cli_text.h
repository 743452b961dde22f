// Small helpers for what the `tarvelo` program prints.
#ifndef TARVELO_CLI_CLI_TEXT_H
#define TARVELO_CLI_CLI_TEXT_H

#include <cstdio>
#include <string>

namespace tarvelo {

// Prints each line of `text` (a message may list several problems, one a
// line) after `prefix`, such as "tarvelo sim: ".
inline void PrintLines(std::FILE *stream, const char *prefix, const std::string &text) {
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    if (end > begin)
      std::fprintf(stream, "%s%.*s\n", prefix, static_cast<int>(end - begin), text.data() + begin);
    begin = end + 1;
  }
}

}  // namespace tarvelo

#endif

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

// A count with its noun, singular for one: "1 scenario", "3 scenarios".
inline std::string Counted(long count, const std::string &singular,
                           const std::string &plural = std::string()) {
  return std::to_string(count) + " " +
         (count == 1       ? singular
          : plural.empty() ? singular + "s"
                           : plural);
}

}  // namespace tarvelo

#endif

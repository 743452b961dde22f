#include "common/text_file_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tarvelo::sim {
namespace {

std::string MebiBytes(std::size_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace

bool ReadBoundedFile(const std::string &path, std::size_t maxBytes, std::string *bytes,
                     std::string *error) {
  bytes->clear();
  const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rb"),
                                                              &std::fclose);
  if (!file) {
    *error = path + ": cannot open (" + std::strerror(errno) + ")";
    return false;
  }
  constexpr std::size_t kChunk = 64 * 1024;
  char chunk[kChunk];
  while (true) {
    const std::size_t got = std::fread(chunk, 1, kChunk, file.get());
    if (got > 0) {
      if (bytes->size() + got > maxBytes) {
        *error = path + ": longer than " + MebiBytes(maxBytes) +
                 ", the most this reader takes; nothing was read (give a smaller file)";
        bytes->clear();
        return false;
      }
      bytes->append(chunk, got);
    }
    if (got < kChunk) break;
  }
  if (std::ferror(file.get()) != 0) {
    *error = path + ": cannot read (" + std::strerror(errno) + ")";
    bytes->clear();
    return false;
  }
  return true;
}

}  // namespace tarvelo::sim

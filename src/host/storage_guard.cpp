#include "host/storage_guard.h"

#include <cstring>

#include "host/trace_number_format.h"

namespace tarvelo {
namespace {

// "存储区错误!" in GBK (code page 936), with an ASCII exclamation mark.
constexpr unsigned char kStorageErrorMessage[] = {0xB4, 0xE6, 0xB4, 0xA2, 0xC7, 0xF8,
                                                  0xB4, 0xED, 0xCE, 0xF3, 0x21, 0x0A};

}  // namespace

void CheckStorageArea(const HostInstance &instance, const uint32_t *storage, double time) {
  if (std::memcmp(storage, instance.storageSnapshot, sizeof instance.storageSnapshot) == 0) {
    return;
  }
  // Buffered console output, not flushed: it appears with the next flush.
  char line[kFixedMaxChars + 32];
  std::memcpy(line, "Tnow:", 5);
  char *p = FormatFixed(time, 6, line + 5);
  std::memcpy(p, ",  ", 3);
  p += 3;
  std::memcpy(p, kStorageErrorMessage, sizeof kStorageErrorMessage);
  p += sizeof kStorageErrorMessage;
  std::fwrite(line, 1, static_cast<size_t>(p - line), stdout);
}

}  // namespace tarvelo

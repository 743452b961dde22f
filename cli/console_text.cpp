/*
 * Decodes the library's GBK console bytes into UTF-8 using a small fixed table, and captures
 * standard output at the file-descriptor level. StartStdoutCapture points descriptor 1 at an
 * unlinked temporary file. FinishStdoutCapture restores it and reads back what was printed, so the
 * two must be called in that order. WriteConsoleText decodes a saved raw file and writes the UTF-8
 * copy beside it.
 */
#include "console_text.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tarvelo {
namespace {

struct GbkCharacter {
  unsigned short gbk;  // lead byte << 8 | trail byte
  char32_t codePoint;
};

// The characters of the library's two messages.
constexpr GbkCharacter kKnownCharacters[] = {
    {0xD6B4, U'\u6267'},  // 执
    {0xD0D0, U'\u884C'},  // 行
    {0xD6D5, U'\u7EC8'},  // 终
    {0xD6B9, U'\u6B62'},  // 止
    {0xBAAF, U'\u51FD'},  // 函
    {0xCAFD, U'\u6570'},  // 数
    {0xB4E6, U'\u5B58'},  // 存
    {0xB4A2, U'\u50A8'},  // 储
    {0xC7F8, U'\u533A'},  // 区
    {0xB4ED, U'\u9519'},  // 错
    {0xCEF3, U'\u8BEF'},  // 误
};

constexpr char32_t kReplacement = U'\uFFFD';

// Only the one- to three-byte forms are produced, which covers every table entry and U+FFFD. For
// example, U+FFFD becomes EF BF BD.
void AppendUtf8(std::string *out, char32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  for (std::size_t k = 0; k < gbk.size(); ++k) {
    const auto lead = static_cast<unsigned char>(gbk[k]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      continue;
    }
    // A GBK lead byte (0x81..0xFE) takes the next byte with it.
    if (lead == 0x80 || lead == 0xFF || k + 1 == gbk.size()) {
      AppendUtf8(&out, kReplacement);
      continue;
    }
    // The trail byte is consumed even when the pair is not in the table, so an unknown pair
    // becomes a single U+FFFD.
    const auto trail = static_cast<unsigned char>(gbk[++k]);
    const unsigned short code = static_cast<unsigned short>(lead << 8 | trail);
    char32_t decoded = kReplacement;
    for (const auto &known : kKnownCharacters) {
      if (known.gbk == code) decoded = known.codePoint;
    }
    AppendUtf8(&out, decoded);
  }
  return out;
}

std::string WriteConsoleText(const std::string &rawPath, const std::string &textPath) {
  std::ifstream in(rawPath, std::ios::binary);
  // A missing file reads as empty, so an empty text file is written and "" is returned.
  const std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string text = GbkToUtf8(raw);
  std::ofstream(textPath, std::ios::binary) << text;
  return text;
}

bool StartStdoutCapture(StdoutCapture *capture) {
  char name[] = "/tmp/tarvelo_console_XXXXXX";
  const int file = mkstemp(name);
  if (file < 0) return false;
  // Unlinking at once leaves the descriptor usable and removes the file when it is closed.
  unlink(name);
  // Flushing first sends earlier buffered output to the real stdout rather than into the capture.
  std::fflush(stdout);
  capture->savedStdout = dup(STDOUT_FILENO);
  dup2(file, STDOUT_FILENO);
  capture->file = file;
  return true;
}

std::string FinishStdoutCapture(StdoutCapture *capture) {
  // A capture that never started, or has already finished, returns "".
  if (capture->file < 0) return "";
  std::fflush(stdout);
  dup2(capture->savedStdout, STDOUT_FILENO);
  close(capture->savedStdout);
  std::string bytes;
  char buffer[4096];
  // Writes left the offset at the end, so it must rewind before reading.
  lseek(capture->file, 0, SEEK_SET);
  for (ssize_t n; (n = read(capture->file, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<size_t>(n));
  close(capture->file);
  // Both are reset so that a second Finish returns "" instead of closing the descriptors again.
  capture->file = capture->savedStdout = -1;
  return bytes;
}

}  // namespace tarvelo

// The controller library prints its console messages in GBK (code page 936),
// as the Windows console it was written for shows them. The program shows
// them to the user as UTF-8; the bytes as printed stay in a file of their own.
#ifndef TARVELO_CLI_CONSOLE_TEXT_H
#define TARVELO_CLI_CONSOLE_TEXT_H

#include <string>
#include <string_view>

namespace tarvelo {

// ASCII passes through; each double-byte GBK character the library prints
// ("执行终止函数", "存储区错误") becomes its UTF-8 form; any other non-ASCII
// byte or pair becomes U+FFFD, so that nothing passes undecoded.
std::string GbkToUtf8(std::string_view gbk);

// Reads `raw_path` (what the library printed), writes it as UTF-8 to
// `text_path` and returns the text. Returns "" if nothing was printed.
std::string WriteConsoleText(const std::string &rawPath, const std::string &textPath);

// Standard output (file descriptor 1, where the library prints) sent to a
// temporary file between StartStdoutCapture and FinishStdoutCapture, which
// returns the bytes printed meanwhile.
struct StdoutCapture {
  int savedStdout = -1;
  int file = -1;
};
bool StartStdoutCapture(StdoutCapture *capture);
std::string FinishStdoutCapture(StdoutCapture *capture);

}  // namespace tarvelo

#endif

// The shared library exports the three entry points and nothing else of ours.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// Lists the library's defined dynamic symbols as nm prints them, taking the text after the last
// space of each line; if the pipe cannot be opened the set comes back empty.
std::set<std::string> DefinedDynamicSymbols(const std::string &library) {
  std::set<std::string> symbols;
  const std::string command = "nm -D --defined-only '" + library + "' 2>/dev/null";
  std::FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const auto space = text.rfind(' ');
    if (space != std::string::npos) symbols.insert(text.substr(space + 1));
  }
  pclose(pipe);
  return symbols;
}

TEST(ExportedSymbols, OnlyTheThreeEntryPoints) {
  const auto symbols = DefinedDynamicSymbols(TARVELO_DLL_PATH);
  ASSERT_FALSE(symbols.empty()) << "nm found no symbols in " << TARVELO_DLL_PATH;
  const std::set<std::string> expected = {"InitTarveloDLL", "StepTarveloDLL",
                                          "TerminateTarveloDLL"};
  // Set equality fails on an extra export as well as on a missing one.
  EXPECT_EQ(symbols, expected);
}

}  // namespace

// Text from outside on its way into JSON: invalid UTF-8 becomes U+FFFD.
#include "report/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

#include "report/json_text.h"

namespace tarvelo::sim {
namespace {

TEST(Utf8Text, InvalidBytesBecomeTheReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"50 \xC2\xB5s, \xE2\x84\xA6, \xF0\x9F\x94\x8C",
       "50 \xC2\xB5s, \xE2\x84\xA6, \xF0\x9F\x94\x8C"},
      {"a\xFF"
       "b",
       "a" + r + "b"},                      // never in UTF-8
      {"\x80x", r + "x"},                   // a stray continuation byte
      {"end\xE2\x84", "end" + r + r},       // a sequence cut short
      {"\xC0\xAF", r + r},                  // overlong '/'
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xE9t\xE9 (Latin-1)", r + "t" + r + " (Latin-1)"},
  };
  for (const Case &c : cases) EXPECT_EQ(ReplaceInvalidUtf8(c.in), c.out) << c.in;
}

TEST(Utf8Text, JsonStringsHoldOnlyUtf8) {
  EXPECT_EQ(JsonString("d\xE9j\xE0 \"vu\"\x1F"),
            "\"d\xEF\xBF\xBDj\xEF\xBF\xBD \\\"vu\\\"\\u001f\"");
}

}  // namespace
}  // namespace tarvelo::sim

// The tone sets of a multi-tone scan: only frequencies of one lead and
// window share a set, none whose responses could meet (f and f + k f1 or
// k f1 - f, or about a multiple of the controller's task rates), and no set
// larger than asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/scan_plan.h"

namespace tarvelo::sim {
namespace {

// A frequency of the 0.12 s window (8.33 Hz bins) after a 0.3 s lead.
ScanFrequency Short(double hz) { return {hz, 6000, 2400}; }

std::string Text(const std::vector<ScanFrequency> &plan,
                 const std::vector<std::vector<std::size_t>> &sets) {
  std::string text;
  for (const auto &set : sets) {
    text += "[";
    for (std::size_t k : set) text += std::to_string(static_cast<int>(plan[k].hz)) + " ";
    text += "]";
  }
  return text;
}

TEST(ScanToneSets, KeepApartWhatCouldMeet) {
  struct Case {
    const char *what;
    std::vector<ScanFrequency> plan;
    int maxTones;
    const char *sets;
  };
  const std::vector<Case> cases{
      {"compatible tones share a set",
       {Short(275), Short(891.67), Short(1258.33)},
       8,
       "[275 891 1258 ]"},
      {"f and f + 2 f1", {Short(275), Short(375)}, 8, "[275 ][375 ]"},
      {"f and 2 f1 - f", {Short(258.33), Short(58.33)}, 8, "[258 ][58 ]"},
      {"f and 3 f1 - f", {Short(110), Short(40)}, 8, "[110 ][40 ]"},
      {"about a multiple of 100 Hz (10 ms task)",
       {Short(683.33), Short(1016.67)},
       8,
       "[683 ][1016 ]"},
      {"about a multiple of 333.3 Hz (3 ms)",
       {Short(525), Short(525 + 666.67)},
       8,
       "[525 ][1191 ]"},
      {"other windows", {Short(275), {891.67, 6000, 3600}}, 8, "[275 ][891 ]"},
      {"at most maxTones", {Short(275), Short(891.67), Short(1258.33)}, 2, "[275 891 ][1258 ]"},
      {"one tone a case", {Short(275), Short(891.67)}, 1, "[275 ][891 ]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Text(c.plan, GroupTones(c.plan, 50.0, c.maxTones)), c.sets);
  }
}

}  // namespace
}  // namespace tarvelo::sim

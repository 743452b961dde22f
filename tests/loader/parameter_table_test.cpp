// The parameter table: what every host, adapter and document reads.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "tarvelo/parameters.h"

namespace tarvelo {
namespace {

bool IsCIdentifier(const std::string &name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

TEST(ParameterTable, EntriesAreConsistent) {
  std::set<std::string> names;
  for (size_t k = 0; k < kParameters.size(); ++k) {
    const ParameterInfo &p = kParameters[k];
    EXPECT_EQ(p.element, static_cast<int>(k));
    EXPECT_TRUE(IsCIdentifier(p.name)) << p.name;
    EXPECT_TRUE(names.insert(p.name).second) << "duplicate " << p.name;
    EXPECT_LE(p.minimum, p.defaultValue) << p.name;
    EXPECT_LE(p.defaultValue, p.maximum) << p.name;
    EXPECT_EQ(FindParameter(p.name), p.element);
    EXPECT_FALSE(std::string(p.unit).empty()) << p.name;
  }
  EXPECT_EQ(FindParameter("no_such_parameter"), -1);
  EXPECT_EQ(FindParameter("pll_k"), -1);  // a prefix is not a name
}

TEST(ParameterTable, DefaultsAreTheControllerGainsAtCreation) {
  // The gains the controller's blocks start with; 1.1 is held in single precision.
  const double expected[TARVELO_PARAMETER_COUNT] = {
      0.25, 0.01,  0.25, 0.01, 0.05, 0.05, 0.05, 0.05, 0, 0,
      0.03, 0.001, 2.5,  0,    0,    0,    0,    0,    0, static_cast<double>(1.1f)};
  for (int k = 0; k < TARVELO_PARAMETER_COUNT; ++k) {
    EXPECT_EQ(kDefaultParameterVector[k], expected[k]) << kParameters[k].name;
  }
}

}  // namespace
}  // namespace tarvelo

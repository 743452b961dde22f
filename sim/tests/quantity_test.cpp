#include <gtest/gtest.h>

#include <cmath>

#include "plant/quantity.h"

namespace tarvelo::sim {
namespace {

TEST(Quantity, ParsesNumbersWithAndWithoutUnits) {
  struct Case {
    const char *text;
    Dimension dimension;
    double value;
  };
  const Case cases[] = {
      {"85 uH", Dimension::kInductance, 85e-6}, {"150 ms", Dimension::kTime, 0.15},
      {"0.69 kV", Dimension::kVoltage, 690.0},  {"508uF", Dimension::kCapacitance, 508e-6},
      {"20 mOhm", Dimension::kResistance, 0.02}, {"1.725 MW", Dimension::kPower, 1.725e6},
      {"47.5 Hz", Dimension::kFrequency, 47.5}, {"-30 deg", Dimension::kAngle, -0.5235987755982988},
      {"85 %", Dimension::kPerUnit, 0.85},      {"14", Dimension::kTime, 14.0},
  };
  for (const Case &c : cases) {
    double value = 0.0;
    std::string error;
    ASSERT_TRUE(ParseQuantity(c.text, c.dimension, &value, &error)) << c.text << ": " << error;
    EXPECT_NEAR(value, c.value, 1e-12 * std::fabs(c.value)) << c.text;
  }
}

TEST(Quantity, RejectsWrongAndUnknownUnits) {
  struct Case {
    const char *text;
    Dimension dimension;
    const char *message_part;
  };
  const Case cases[] = {
      {"85 uF", Dimension::kInductance, "wrong unit 'uF'"},
      {"150 m", Dimension::kTime, "unknown unit 'm'"},
      {"fast", Dimension::kTime, "does not start with a number"},
      {"2 s", Dimension::kNumber, "wrong unit 's'"},
      {"1e999 s", Dimension::kTime, "out of range"},
  };
  for (const Case &c : cases) {
    double value = 0.0;
    std::string error;
    EXPECT_FALSE(ParseQuantity(c.text, c.dimension, &value, &error)) << c.text;
    EXPECT_NE(error.find(c.message_part), std::string::npos) << c.text << ": " << error;
  }
}

}  // namespace
}  // namespace tarvelo::sim

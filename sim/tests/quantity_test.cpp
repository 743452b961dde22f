#include "common/quantity.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvelo::sim {
namespace {

TEST(Quantity, ParsesNumbersWithAndWithoutUnits) {
  struct Case {
    const char *text;
    Dimension dimension;
    double value;
  };
  const Case cases[] = {
      {"85 uH", Dimension::INDUCTANCE, 85e-6},  {"150 ms", Dimension::TIME, 0.15},
      {"0.69 kV", Dimension::VOLTAGE, 690.0},   {"508uF", Dimension::CAPACITANCE, 508e-6},
      {"20 mOhm", Dimension::RESISTANCE, 0.02}, {"1.725 MW", Dimension::POWER, 1.725e6},
      {"47.5 Hz", Dimension::FREQUENCY, 47.5},  {"-30 deg", Dimension::ANGLE, -0.5235987755982988},
      {"85 %", Dimension::PER_UNIT, 0.85},      {"14", Dimension::TIME, 14.0},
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
    const char *messagePart;
  };
  const Case cases[] = {
      {"85 uF", Dimension::INDUCTANCE, "wrong unit 'uF'"},
      {"150 m", Dimension::TIME, "unknown unit 'm'"},
      {"fast", Dimension::TIME, "does not start with a number"},
      {"2 s", Dimension::NUMBER, "wrong unit 's'"},
      {"1e999 s", Dimension::TIME, "out of range"},
  };
  for (const Case &c : cases) {
    double value = 0.0;
    std::string error;
    EXPECT_FALSE(ParseQuantity(c.text, c.dimension, &value, &error)) << c.text;
    EXPECT_NE(error.find(c.messagePart), std::string::npos) << c.text << ": " << error;
  }
}

}  // namespace
}  // namespace tarvelo::sim

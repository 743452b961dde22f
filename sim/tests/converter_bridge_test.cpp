// Pulse blocking: the blocked bridge conducts only through its diodes.
#include "plant/converter_bridge.h"

#include <gtest/gtest.h>

#include <cmath>

#include "plant/plant.h"

namespace tarvelo::sim {
namespace {

constexpr double kStep = 50e-6;

TEST(ConverterBridge, ModulatingBridgeAppliesReferenceTimesHalfTheDcLink) {
  const BridgeVoltage v =
      ComputeBridgeVoltage({0.5, -1.0, 0.25}, 1200.0, {0, 0, 0}, {0, 0, 0}, 0.0);
  EXPECT_DOUBLE_EQ(v.voltage[0], 300.0);
  EXPECT_DOUBLE_EQ(v.voltage[1], -600.0);
  EXPECT_DOUBLE_EQ(v.voltage[2], 150.0);
  EXPECT_FALSE(v.allOff);
}

TEST(ConverterBridge, BlockedBridgeChoosesDiodesByCurrentAndVoltage) {
  struct Case {
    const char *name;
    Phases current;
    Phases node;
    std::array<int, 3> diode;
    bool allOff;
  };
  const Case cases[] = {
      {"no current, line voltage below the DC link", {0, 0, 0}, {500, -250, -250}, {0, 0, 0}, true},
      {"no current, line voltage above the DC link",
       {0, 0, 0},
       {700, -600, -100},
       {1, -1, 0},
       false},
      {"current out of a and into b", {100, -100, 0}, {0, 0, 0}, {-1, 1, 0}, false},
      {"three phases conducting", {100, -60, -40}, {0, 0, 0}, {-1, 1, 1}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const BridgeVoltage v = ComputeBridgeVoltage({0, 0, 0}, 1200.0, c.current, c.node, 0.0);
    EXPECT_EQ(v.diode, c.diode);
    EXPECT_EQ(v.allOff, c.allOff);
    for (int k = 0; k < 3; ++k) {
      if (c.diode[k] != 0) {
        EXPECT_DOUBLE_EQ(v.voltage[k], 600.0 * c.diode[k]);
      }
    }
  }
}

TEST(ConverterBridge, IdlePhaseFloatsSoItsCurrentStaysZero) {
  // a conducts out, b in, c idle: c sits at its node voltage plus the
  // common-mode offset that makes the two conducting currents opposite.
  const Phases node{100.0, -50.0, 30.0};
  const BridgeVoltage v = ComputeBridgeVoltage({0, 0, 0}, 1000.0, {10, -10, 0}, node, 0.0);
  const double offset = 0.5 * ((-500.0 - 100.0) + (500.0 + 50.0));
  EXPECT_DOUBLE_EQ(v.voltage[2], 30.0 + offset);
  const double sumOfDrops = (v.voltage[0] - node[0] - offset) + (v.voltage[1] - node[1] - offset) +
                            (v.voltage[2] - node[2] - offset);
  EXPECT_NEAR(sumOfDrops, 0.0, 1e-12);
}

TEST(ConverterBridge, CommutationStopsCurrentsAtZeroAndKeepsTheSumZero) {
  const Phases out = CommutateDiodes({-1, 1, 1}, {-5.0, 2.0, 3.0});
  EXPECT_EQ(out[0], 0.0);  // a crossed zero through its lower diode
  EXPECT_NEAR(out[0] + out[1] + out[2], 0.0, 1e-12);
  const Phases both = CommutateDiodes({-1, 1, 0}, {-1.0, 1.0, 0.0});
  EXPECT_EQ(both, (Phases{0.0, 0.0, 0.0}));
}

PlantCommand Blocked(bool breaker) {
  PlantCommand c;
  c.breakerClosed = breaker;
  return c;
}

TEST(ConverterBridge, BlockedOnAHealthyGridDrawsNoCurrent) {
  Plant plant;
  InitPlant(&plant, PlantParameters{}, {});
  for (int n = 0; n < 4000; ++n) AdvancePlant(&plant, Blocked(true), kStep);
  const PlantSignals s = MeasurePlant(plant);
  for (double i : s.converterCurrent) EXPECT_EQ(i, 0.0);
  // The capacitor still draws its reactive current from the grid.
  EXPECT_GT(s.reactivePower, 50e3);
}

TEST(ConverterBridge, BlockedBridgeRectifiesASwellAboveTheDcLink) {
  GridEvent swell;
  swell.kind = GridEventKind::VOLTAGE;
  swell.magnitude = 1.3;  // line peak 1269 V over a 1100 V DC link
  PlantParameters p;
  p.dcVoltage = 1100.0;
  Plant plant;
  InitPlant(&plant, p, {swell});
  double mostNegative = 0.0;
  double mostPositive = 0.0;
  for (int n = 0; n < 4000; ++n) {
    AdvancePlant(&plant, Blocked(true), kStep);
    for (double i : MeasurePlant(plant).converterCurrent) {
      mostNegative = std::min(mostNegative, i);
      mostPositive = std::max(mostPositive, i);
    }
  }
  EXPECT_LT(plant.energy.dcSource, -1.0);  // the DC link took energy in
  EXPECT_LT(mostNegative, -10.0);
  EXPECT_GT(mostPositive, 10.0);
}

TEST(ConverterBridge, BlockingWithCurrentLetsItDecayWithoutReversal) {
  Plant plant;
  InitPlant(&plant, PlantParameters{}, {});
  plant.state.alpha.inductorCurrent = 1000.0;  // phase a 1000 A out, b and c -500 A
  PlantCommand c = Blocked(false);
  double peakAfter = 0.0;
  for (int n = 0; n < 40; ++n) {
    AdvancePlant(&plant, c, kStep);
    const PlantSignals s = MeasurePlant(plant);
    EXPECT_GE(s.converterCurrent[0], 0.0);
    EXPECT_LE(s.converterCurrent[1], 0.0);
    if (n >= 20) peakAfter = std::max(peakAfter, std::fabs(s.converterCurrent[0]));
  }
  EXPECT_EQ(peakAfter, 0.0);
}

}  // namespace
}  // namespace tarvelo::sim

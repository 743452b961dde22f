// Where the plant's power transducer sits: on the plant's side of the point
// of connection, reading the PoC voltage and the breaker current. A fault at
// the connection is fed by both sides; the transducer sees only what the
// plant delivers into it, never the grid's infeed.
#include <gtest/gtest.h>

#include <cmath>

#include "plant/plant.h"

namespace tarvelo::sim {
namespace {

constexpr double kStep = 50e-6;
constexpr double kPi = 3.141592653589793;

PlantCommand Exporting(const Plant &plant) {
  PlantCommand c;
  c.breakerClosed = true;
  const double angle = plant.state.angle + 0.1 + 2.0 * kPi * 50.0 * kStep * 0.5;
  for (int k = 0; k < 3; ++k) {
    c.modulation[k] = 560.0 / (0.5 * plant.state.dcVoltage) * std::cos(angle - 2.0 * kPi / 3.0 * k);
  }
  return c;
}

double Product(const Phases &v, const Phases &i) { return v[0] * i[0] + v[1] * i[1] + v[2] * i[2]; }

TEST(PowerTransducer, ReadsTheBreakerCurrentThroughAFaultAtTheConnection) {
  struct Case {
    const char *name;
    std::array<bool, 3> phases;
  };
  const Case cases[] = {{"three-phase", {true, true, true}},
                        {"two-phase b-c", {false, true, true}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GridEvent fault;
    fault.kind = GridEventKind::FAULT;
    fault.start = 0.1;
    fault.duration = 0.1;
    fault.resistance = 0.02;
    fault.phases = c.phases;
    Plant plant;
    plant.energyBookkeeping = false;
    InitPlant(&plant, PlantParameters{}, {fault});
    double largestInfeed = 0.0;
    for (int n = 0; n < 3000; ++n) {
      AdvancePlant(&plant, Exporting(plant), kStep);
      const PlantSignals s = MeasurePlant(plant);
      const double breaker = Product(s.gridVoltage, s.breakerCurrent);
      const double toGrid = Product(s.gridVoltage, s.gridImpedanceCurrent);
      const double scale = 1e3 + std::fabs(breaker);
      ASSERT_NEAR(s.activePower, breaker, 1e-6 * scale) << "at " << s.time << " s";
      // The controller's input is the same reading (no meter filter here).
      ASSERT_NEAR(plant.state.activePowerMeter, breaker, 1e-6 * scale) << "at " << s.time << " s";
      if (s.time > 0.12 && s.time < 0.2) largestInfeed = std::max(largestInfeed, breaker - toGrid);
    }
    // The fault is fed from the grid: the two readings part by megawatts.
    EXPECT_GT(largestInfeed, 1e6);
  }
}

}  // namespace
}  // namespace tarvelo::sim

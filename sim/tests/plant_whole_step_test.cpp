// The plant's shortcuts against the plain sub-step loop: the whole-step map,
// the source phasor turned by products, the grid condition held between
// event boundaries, and the blocked bridge at rest.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "plant/plant.h"

namespace tarvelo::sim {
namespace {

constexpr double kStep = 50e-6;
constexpr double kPi = 3.141592653589793;

// A balanced set of `peak` volts at the bridge, `lead` ahead of the source,
// at the source's present frequency.
PlantCommand SineCommand(const Plant &plant, double peak, double lead, bool breaker) {
  PlantCommand c;
  c.breakerClosed = breaker;
  for (int k = 0; k < 3; ++k) {
    c.modulation[k] = peak / (0.5 * plant.state.dcVoltage) *
                      std::cos(plant.state.angle + lead - 2.0 * kPi / 3.0 * k);
  }
  return c;
}

double Largest(const PlantState &s) {
  double m = 0.0;
  for (const AxisState *x : {&s.alpha, &s.beta}) {
    m = std::max({m, std::fabs(x->gridCurrent), std::fabs(x->inductorCurrent),
                  std::fabs(x->capacitorVoltage)});
  }
  return m;
}

double Distance(const PlantState &a, const PlantState &b) {
  return std::max({std::fabs(a.alpha.gridCurrent - b.alpha.gridCurrent),
                   std::fabs(a.alpha.inductorCurrent - b.alpha.inductorCurrent),
                   std::fabs(a.alpha.capacitorVoltage - b.alpha.capacitorVoltage),
                   std::fabs(a.beta.gridCurrent - b.beta.gridCurrent),
                   std::fabs(a.beta.inductorCurrent - b.beta.inductorCurrent),
                   std::fabs(a.beta.capacitorVoltage - b.beta.capacitorVoltage)});
}

GridEvent Event(GridEventKind kind, double start, double duration) {
  GridEvent e;
  e.kind = kind;
  e.start = start;
  e.duration = duration;
  return e;
}

TEST(PlantWholeStep, GivesWhatItsSubStepsGive) {
  // The energy balance keeps a plant on the sub-step loop; without it a
  // modulating step goes through the composed map. Both must agree to
  // rounding, step after step, through breaker closing, faults (between two
  // phases the axes no longer follow the same equations; between a and b
  // they are coupled), sags with phase jumps and frequency changes.
  GridEvent sag = Event(GridEventKind::VOLTAGE, 0.03, 0.02);
  sag.magnitude = 0.4;
  sag.phaseJump = 0.3;
  GridEvent bcFault = Event(GridEventKind::FAULT, 0.03, 0.02);
  bcFault.phases = {false, true, true};
  bcFault.resistance = 0.05;
  GridEvent abFault = bcFault;
  abFault.phases = {true, true, false};
  GridEvent step = Event(GridEventKind::FREQUENCY_STEP, 0.03, 0.02);
  step.to = 51.5;
  GridEvent ramp = Event(GridEventKind::FREQUENCY_RAMP, 0.02, 0.03);
  ramp.from = 50.0;
  ramp.to = 47.5;
  struct Case {
    std::string name;
    double substeps;
    std::vector<GridEvent> events;
  };
  const Case cases[] = {
      {"one sub-step", 1.0, {}},
      {"five sub-steps", 5.0, {}},
      {"twenty sub-steps", 20.0, {}},
      {"sag with phase jump", 5.0, {sag}},
      {"b-c fault at the connection", 5.0, {bcFault}},
      {"a-b fault at the connection (alpha and beta coupled)", 5.0, {abFault}},
      {"frequency step", 5.0, {step}},
      {"frequency ramp", 3.0, {ramp}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PlantParameters p;
    p.substeps = c.substeps;
    Plant loop, whole;
    InitPlant(&loop, p, c.events);
    whole.energyBookkeeping = false;
    InitPlant(&whole, p, c.events);
    double worst = 0.0;
    for (int n = 0; n < 1600; ++n) {
      // Open for the first 10 ms (filter alone), then connected.
      const PlantCommand command = SineCommand(loop, 560.0, 0.05, n >= 200);
      AdvancePlant(&loop, command, kStep);
      AdvancePlant(&whole, command, kStep);
      ASSERT_EQ(loop.state.angle, whole.state.angle) << "step " << n;
      worst =
          std::max(worst, Distance(loop.state, whole.state) / std::max(1.0, Largest(loop.state)));
    }
    EXPECT_LT(worst, 1e-11);
    EXPECT_GT(Largest(loop.state), 100.0);  // something flowed
    bool composed = false;
    for (const auto &entry : whole.cache.entries) composed = composed || entry.stepReady;
    EXPECT_TRUE(composed) << "the composed map was never used";
  }
}

TEST(PlantWholeStep, SourcePhasorStaysOnTheAngle) {
  // Turned by one product per step and taken afresh every
  // kPhasorRefreshSteps steps; the angle itself advances exactly as
  // remainder(angle + omega step, 2 pi) does, through a frequency ramp.
  GridEvent ramp = Event(GridEventKind::FREQUENCY_RAMP, 0.1, 0.2);
  ramp.from = 50.0;
  ramp.to = 61.0;
  Plant plant;
  plant.energyBookkeeping = false;
  InitPlant(&plant, PlantParameters{}, {ramp});
  double angle = 0.0;
  double worst = 0.0;
  for (int n = 0; n < 3 * kPhasorRefreshSteps + 17; ++n) {
    const double frequency = EvaluateGrid(plant.events, 50.0, plant.state.time).frequency;
    angle = std::remainder(angle + 2.0 * kPi * frequency * kStep, 2.0 * kPi);
    AdvancePlant(&plant, SineCommand(plant, 560.0, 0.05, true), kStep);
    ASSERT_EQ(plant.state.angle, angle) << "step " << n;
    worst = std::max(worst, std::abs(plant.state.anglePhasor - std::polar(1.0, angle)));
  }
  EXPECT_LT(worst, 1e-12);
}

TEST(PlantWholeStep, MeasuredSourceFollowsEveryEventBoundary) {
  // The grid condition is held between boundaries; what the instruments read
  // must still change on the very step an event starts or ends.
  GridEvent sag = Event(GridEventKind::VOLTAGE, 0.0101, 0.0049);  // between steps
  sag.magnitude = 0.3;
  sag.phases = {true, false, false};
  GridEvent loss = Event(GridEventKind::LOSS_OF_VOLTAGE, 0.02, 0.005);
  GridEvent ramp = Event(GridEventKind::VOLTAGE_RAMP, 0.03, 0.01);
  ramp.from = 1.0;
  ramp.to = 1.2;
  ramp.hold = 0.005;
  const std::vector<GridEvent> events{sag, loss, ramp};
  Plant plant;
  plant.energyBookkeeping = false;
  InitPlant(&plant, PlantParameters{}, events);
  const double peak = 690.0 * std::sqrt(2.0 / 3.0);
  int changed = 0;
  double previousMagnitude = 1.0;
  for (int n = 0; n < 1000; ++n) {
    const PlantSignals s = MeasurePlant(plant);
    const GridCondition g = EvaluateGrid(events, 50.0, s.time);
    for (int k = 0; k < 3; ++k) {
      const double expected = peak * (g.phasors[k] * std::polar(1.0, plant.state.angle)).real();
      ASSERT_NEAR(s.sourceVoltage[k], expected, 1e-9 * peak)
          << "phase " << k << " at " << s.time << " s";
    }
    if (std::abs(g.phasors[0]) != previousMagnitude) ++changed;
    previousMagnitude = std::abs(g.phasors[0]);
    AdvancePlant(&plant, SineCommand(plant, 560.0, 0.05, true), kStep);
  }
  EXPECT_GT(changed, 6);  // the boundaries and the ramp were crossed
}

TEST(PlantWholeStep, BlockedBridgeRestsOnlyWhileNoDiodeCanConduct) {
  // Breaker open, bridge blocked, capacitors charged to a line voltage
  // below or above the 1200 V DC link: below, nothing may move at all;
  // above, the diodes discharge it into the DC link, the filter inductor
  // swinging it past the link voltage until the diode current stops at zero.
  struct Case {
    double lineVoltage;  // V, peak, between phases b and c
    bool rests;
  };
  for (const Case &c : {Case{1000.0, true}, Case{1500.0, false}}) {
    SCOPED_TRACE(c.lineVoltage);
    Plant plant;
    plant.energyBookkeeping = false;
    InitPlant(&plant, PlantParameters{}, {});
    plant.state.beta.capacitorVoltage = c.lineVoltage / std::sqrt(3.0);  // b - c = sqrt(3) beta
    const PlantState before = plant.state;
    for (int n = 0; n < 200; ++n) AdvancePlant(&plant, PlantCommand{{0.0, 0.0, 0.0}, false}, kStep);
    const PlantSignals s = MeasurePlant(plant);
    const double line = s.converterVoltage[1] - s.converterVoltage[2];
    if (c.rests) {
      EXPECT_EQ(Distance(plant.state, before), 0.0);
    } else {
      EXPECT_LT(line, 1200.0);
      EXPECT_GT(line, 2.0 * 1200.0 - c.lineVoltage);  // the losses damp the swing
      for (double i : s.converterCurrent) EXPECT_EQ(i, 0.0);
    }
  }
}

}  // namespace
}  // namespace tarvelo::sim

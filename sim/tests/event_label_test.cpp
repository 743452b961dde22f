// Event labels say what the event's data say: kind, place, phases, depth.
#include "run/event_label.h"

#include <gtest/gtest.h>

namespace tarvelo::sim {
namespace {

GridEvent Event(GridEventKind kind, std::array<bool, 3> phases = {true, true, true}) {
  GridEvent e;
  e.kind = kind;
  e.phases = phases;
  return e;
}

TEST(EventLabel, NamesKindPlacePhasesAndDepth) {
  const std::array<bool, 3> bc{false, true, true};
  const std::array<bool, 3> ab{true, true, false};
  const std::array<bool, 3> a{true, false, false};
  GridEvent sag = Event(GridEventKind::VOLTAGE);
  sag.magnitude = 0.5;
  GridEvent jump = Event(GridEventKind::VOLTAGE, a);
  jump.magnitude = 0.8;
  jump.phaseJump = 0.5235987755982988;  // 30 deg
  GridEvent swell = Event(GridEventKind::VOLTAGE);
  swell.magnitude = 1.2;
  GridEvent fault3 = Event(GridEventKind::FAULT);
  fault3.resistance = 1e-3;
  GridEvent fault2 = Event(GridEventKind::FAULT, bc);
  fault2.resistance = 0.02;
  GridEvent pair = Event(GridEventKind::PHASE_TO_PHASE, ab);
  pair.magnitude = 0.0;
  GridEvent dip = Event(GridEventKind::VOLTAGE);
  dip.retainedAtConnection = 0.3;
  GridEvent dip2 = Event(GridEventKind::VOLTAGE, bc);
  dip2.retainedAtConnection = 0.05;
  GridEvent rise = Event(GridEventKind::VOLTAGE);
  rise.retainedAtConnection = 1.2;
  GridEvent ramp = Event(GridEventKind::VOLTAGE_RAMP);
  ramp.from = 0.9;
  ramp.to = 1.0;
  GridEvent step = Event(GridEventKind::FREQUENCY_STEP);
  step.to = 51.5;

  struct Case {
    GridEvent event;
    const char *label;
  };
  // The fault branches of the dips at the connection are those of the
  // default plant (SCR 5, X/R 10, 690 V, 1725 kVA).
  const Case cases[] = {
      {sag, "sag to 0.5 pu on abc at the source"},
      {jump, "sag to 0.8 pu on a at the source, phase jump 30 deg"},
      {swell, "swell to 1.2 pu on abc at the source"},
      {fault3, "three-phase fault at the connection, 1 mOhm per phase"},
      {fault2, "two-phase b-c fault at the connection, 20 mOhm per phase"},
      {pair, "phase-to-phase fault a-b at the source, 0 pu line voltage retained"},
      {dip,
       "dip to 0.3 pu at the connection (no load), three-phase, shunt 23.7 mOhm per phase at the "
       "grid's X/R"},
      {dip2,
       "dip to 0.05 pu line voltage at the connection (no load), two-phase b-c, fault branch "
       "2.78 mOhm per phase"},
      {rise, "swell to 1.2 pu at the connection (no load), three-phase"},
      {Event(GridEventKind::LOSS_OF_VOLTAGE), "loss of voltage at the source"},
      {ramp, "voltage ramp 0.9 to 1 pu at the source"},
      {step, "frequency step to 51.5 Hz"},
  };
  for (const Case &c : cases) EXPECT_EQ(EventLabel(c.event, PlantParameters{}), c.label);
}

}  // namespace
}  // namespace tarvelo::sim

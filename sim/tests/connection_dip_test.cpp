// Dips stated at the point of connection: the divider's fault branch leaves
// the asked voltage there with the converter disconnected, and the
// converter's own current moves it far less than a dip made at the source.
#include "plant/connection_dip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

#include "plant/plant.h"

namespace tarvelo::sim {
namespace {

constexpr double kPi = 3.141592653589793;

// pu: the no-load run reads the fundamental over one cycle after the
// transient has gone, so only the solver's rounding is left.
constexpr double kNoLoadTolerance = 1e-4;

GridEvent AtConnection(double retained, std::array<bool, 3> phases) {
  GridEvent e;
  e.kind = GridEventKind::VOLTAGE;
  e.retainedAtConnection = retained;
  e.phases = phases;
  return e;
}

PlantParameters Grid(double shortCircuitRatio, double xOverR) {
  PlantParameters p;
  p.shortCircuitRatio = shortCircuitRatio;
  p.xOverR = xOverR;
  return p;
}

TEST(ConnectionDip, NoLoadVoltageMeetsTheTarget) {
  const std::array<bool, 3> abc{true, true, true};
  const std::array<bool, 3> bc{false, true, true};
  const std::array<bool, 3> ca{true, false, true};
  struct Case {
    double target;
    std::array<bool, 3> phases;
    double scr, xOverR;
  };
  const Case cases[] = {
      {0.05, abc, 5.0, 10.0}, {0.30, abc, 5.0, 10.0}, {0.46, abc, 5.0, 10.0},
      {0.65, abc, 5.0, 10.0}, {0.05, bc, 5.0, 10.0},  {0.30, bc, 5.0, 10.0},
      {0.46, ca, 5.0, 10.0},  {0.65, bc, 5.0, 10.0},  {0.30, abc, 2.0, 3.0},
      {0.05, bc, 20.0, 1.0},  {1.20, abc, 5.0, 10.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " pu, " << c.phases[0] << c.phases[1]
                                    << c.phases[2] << ", SCR " << c.scr << ", X/R " << c.xOverR);
    NoLoadVoltage v;
    ASSERT_TRUE(EvaluateNoLoad(AtConnection(c.target, c.phases), Grid(c.scr, c.xOverR), &v));
    EXPECT_NEAR(v.retained, c.target, kNoLoadTolerance);
  }
  // The three-phase divider keeps the angle; the resistive branch between
  // two phases turns their line voltage (the grid's X/R of 10: 67 degrees
  // back at 0.30 pu).
  NoLoadVoltage v;
  ASSERT_TRUE(EvaluateNoLoad(AtConnection(0.3, abc), Grid(5.0, 10.0), &v));
  EXPECT_NEAR(v.phaseJump, 0.0, 1e-3);
  ASSERT_TRUE(EvaluateNoLoad(AtConnection(0.3, bc), Grid(5.0, 10.0), &v));
  const std::complex<double> zg(1.0, 10.0);
  const double rf = 0.3 * std::sqrt(1.0 + 0.91 * 100.0) / 0.91 + 0.09 / 0.91;  // of Rg
  EXPECT_NEAR(v.phaseJump, std::arg(rf / (rf + zg)), 1e-3);
}

TEST(ConnectionDip, DipsBecomeADividerAndRisesStayAtTheSource) {
  const PlantParameters p = Grid(5.0, 10.0);
  const NetworkElements e = DeriveNetworkElements(p);
  const std::complex<double> zg(e.gridResistance, 2.0 * kPi * 50.0 * e.gridInductance);
  // Two phases: a resistive branch, |Rf / (Rf + Zg)| = 0.3.
  const GridEvent pair = EventAtSource(AtConnection(0.3, {false, true, true}), p);
  EXPECT_EQ(pair.kind, GridEventKind::FAULT);
  EXPECT_NEAR(std::abs(pair.resistance / (pair.resistance + zg)), 0.3, 1e-12);
  // Three phases: the Thevenin equivalent of a shunt Zf of the grid's
  // angle, Zf / (Zg + Zf) = 0.3 at the source, Zg || Zf behind it.
  const GridEvent dip = EventAtSource(AtConnection(0.3, {true, true, true}), p);
  EXPECT_EQ(dip.kind, GridEventKind::VOLTAGE);
  const std::complex<double> zf = zg * (DividerShunt(e, 50.0, 0.3) / std::abs(zg));
  EXPECT_NEAR(std::abs(zf / (zg + zf) - dip.magnitude), 0.0, 1e-12);
  EXPECT_NEAR(std::abs(zg * zf / (zg + zf) - zg * dip.gridImpedanceScale), 0.0, 1e-12);

  const GridEvent rise = EventAtSource(AtConnection(1.2, {true, true, true}), p);
  EXPECT_EQ(rise.kind, GridEventKind::VOLTAGE);
  EXPECT_EQ(rise.magnitude, 1.2);

  GridEvent source;
  source.magnitude = 0.3;
  const GridEvent unchanged = EventAtSource(source, p);
  EXPECT_EQ(unchanged.kind, GridEventKind::VOLTAGE);
  EXPECT_EQ(unchanged.magnitude, 0.3);
}

// A source event's no-load value is its own magnitude (no current, no
// drop); a phase-to-phase fault at the source keeps its line voltage.
TEST(ConnectionDip, SourceEventsReadTheirMagnitudeAtNoLoad) {
  const PlantParameters p = Grid(5.0, 10.0);
  GridEvent sag;
  sag.magnitude = 0.3;
  GridEvent pair;
  pair.kind = GridEventKind::PHASE_TO_PHASE;
  pair.phases = {false, true, true};
  pair.magnitude = 0.2;
  GridEvent frequency;
  frequency.kind = GridEventKind::FREQUENCY_STEP;
  frequency.to = 51.0;
  NoLoadVoltage v;
  ASSERT_TRUE(EvaluateNoLoad(sag, p, &v));
  EXPECT_NEAR(v.retained, 0.3, kNoLoadTolerance);
  EXPECT_NEAR(v.phaseJump, 0.0, 1e-3);
  ASSERT_TRUE(EvaluateNoLoad(pair, p, &v));
  EXPECT_NEAR(v.retained, 0.2, kNoLoadTolerance);
  EXPECT_FALSE(EvaluateNoLoad(frequency, p, &v));
}

// What the connection sees of the grid during the dip: the divider's
// parallel impedance is a fraction of the grid impedance a dip at the source
// leaves in place (0.2 pu here), so 1 pu of the converter's current moves
// the voltage at the connection by less than a tenth of a pu.
TEST(ConnectionDip, ConverterCurrentBarelyMovesADipAtTheConnection) {
  const PlantParameters p = Grid(5.0, 10.0);
  const NetworkElements e = DeriveNetworkElements(p);
  const std::complex<double> zg(e.gridResistance, 2.0 * kPi * 50.0 * e.gridInductance);
  const double base = p.gridVoltage * p.gridVoltage / p.ratedPower;  // ohm
  for (double target : {0.05, 0.30, 0.46}) {
    SCOPED_TRACE(target);
    const double rf = EventAtSource(AtConnection(target, {false, true, true}), p).resistance;
    EXPECT_LT(std::abs(zg * rf / (zg + rf)) / base, 0.1);  // pu
    const GridEvent dip = EventAtSource(AtConnection(target, {true, true, true}), p);
    EXPECT_LT(dip.gridImpedanceScale * std::abs(zg) / base, 0.1);
  }
}

// Closed loop of the plant alone: the bridge exports through a three-phase
// dip at the connection. The grid impedance changes at the dip's start and
// end; its currents carry on, and the energy balance closes with the
// inductance's change booked as discarded.
TEST(ConnectionDip, EnergyBalanceClosesAcrossTheImpedanceChange) {
  constexpr double kStep = 50e-6;
  GridEvent dip = AtConnection(0.3, {true, true, true});
  dip.start = 0.03;
  dip.duration = 0.04;
  PlantParameters p;
  p.substeps = 20.0;
  Plant plant;
  InitPlant(&plant, p, {dip});
  double peakAtConnection = 0.0;
  for (int n = 0; n < 2000; ++n) {
    PlantCommand c;
    c.breakerClosed = true;
    const double angle = plant.state.angle + 0.1 + 2.0 * kPi * 50.0 * kStep * 0.5;
    for (int k = 0; k < 3; ++k) {
      c.modulation[k] =
          560.0 / (0.5 * plant.state.dcVoltage) * std::cos(angle - 2.0 * kPi / 3.0 * k);
    }
    AdvancePlant(&plant, c, kStep);
    const PlantSignals s = MeasurePlant(plant);
    if (s.time > 0.05 && s.time < 0.07) {
      peakAtConnection = std::max(peakAtConnection, std::fabs(s.gridVoltage[0]));
    }
  }
  EXPECT_EQ(plant.gridImpedanceScale, 1.0);  // back after the dip
  const PlantEnergy &w = plant.energy;
  const double throughput = std::fabs(w.source) + std::fabs(w.converter);
  const double imbalance = w.source + w.converter - w.loss - StoredEnergy(plant) - w.discarded;
  EXPECT_GT(throughput, 10.0);
  EXPECT_LT(std::fabs(imbalance), 2e-5 * throughput) << "imbalance " << imbalance << " J";
  // The converter's 560 V lifts the connection above the 0.3 pu of no load
  // (169 V peak), but through 0.3 of the grid impedance only.
  EXPECT_GT(peakAtConnection, 169.0);
  EXPECT_LT(peakAtConnection, 0.6 * 563.4);
}

}  // namespace
}  // namespace tarvelo::sim

// The plant's circuit against its AC steady state, its energy balance and
// its convergence as the sub-step shrinks.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "plant/plant.h"

namespace tarvelo::sim {
namespace {

constexpr double kStep = 50e-6;
constexpr double kPi = 3.141592653589793;
using Complex = std::complex<double>;

// Modulation that makes the bridge produce a balanced 50 Hz set of phase
// voltage `peak` leading the source angle by `lead`, held over each step as
// the controller's output is. Sampled at the middle of the step, so the held
// voltage's fundamental keeps the sine's phase.
PlantCommand SineCommand(const Plant &plant, double peak, double lead, bool breaker) {
  PlantCommand c;
  c.breakerClosed = breaker;
  const double angle = plant.state.angle + lead + 2.0 * kPi * 50.0 * kStep * 0.5;
  for (int k = 0; k < 3; ++k) {
    c.modulation[k] = peak / (0.5 * plant.state.dcVoltage) * std::cos(angle - 2.0 * kPi / 3.0 * k);
  }
  return c;
}

void RunSine(Plant *plant, double seconds, double peak, double lead, bool breaker) {
  const long steps = std::lround(seconds / kStep);
  for (long n = 0; n < steps; ++n)
    AdvancePlant(plant, SineCommand(*plant, peak, lead, breaker), kStep);
}

// Phasor of phase a from samples over the last full period.
Complex PhasorOfPhaseA(Plant *plant, double peak, double lead, bool breaker,
                       Phases PlantSignals::*signal) {
  const int steps = 400;  // one 20 ms period
  Complex sum = 0.0;
  for (int n = 0; n < steps; ++n) {
    AdvancePlant(plant, SineCommand(*plant, peak, lead, breaker), kStep);
    const PlantSignals s = MeasurePlant(*plant);
    sum += (s.*signal)[0] * std::polar(1.0, -plant->state.angle);
  }
  return sum * (2.0 / steps);
}

PlantParameters Defaults(double substeps = 5.0) {
  PlantParameters p;
  p.substeps = substeps;
  return p;
}

TEST(PlantCircuit, OpenBreakerFilterNodeFollowsTheLcDivider) {
  Plant plant;
  InitPlant(&plant, Defaults(), {});
  const double peak = 500.0;
  const double lead = 0.3;
  RunSine(&plant, 0.4, peak, lead, false);
  const Complex node = PhasorOfPhaseA(&plant, peak, lead, false, &PlantSignals::converterVoltage);

  const NetworkElements e = plant.elements;
  const double w = 2.0 * kPi * 50.0;
  const Complex zl(e.filterResistance, w * e.filterInductance);
  const Complex zc = Complex(e.dampingResistance, 0.0) + 1.0 / Complex(0.0, w * e.capacitance);
  const Complex bridge = std::polar(peak, lead);
  const Complex expected = bridge * zc / (zl + zc);
  EXPECT_NEAR(std::abs(node), std::abs(expected), 2e-3 * std::abs(expected));
  EXPECT_NEAR(std::arg(node), std::arg(expected), 2e-3);
}

TEST(PlantCircuit, ClosedBreakerMatchesPhasorSolutionAndPowerSigns) {
  struct Case {
    double lead;       // rad, bridge voltage ahead of the source
    double peakRatio;  // bridge peak over source peak
    double pSign;      // expected sign of exported active power (0: not checked)
    double qSign;      // expected sign of delivered reactive power (0: not checked)
  };
  const Case cases[] = {
      {0.08, 1.0, +1.0, 0.0},   // leading bridge exports
      {-0.08, 1.0, -1.0, 0.0},  // lagging bridge imports
      {0.0, 1.15, 0.0, +1.0},   // higher bridge voltage delivers reactive power
      {0.0, 0.85, 0.0, -1.0},   // lower bridge voltage absorbs it
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "lead " << c.lead << " ratio " << c.peakRatio);
    Plant plant;
    InitPlant(&plant, Defaults(), {});
    const double sourcePeak = 690.0 * std::sqrt(2.0 / 3.0);
    const double peak = c.peakRatio * sourcePeak;
    RunSine(&plant, 0.6, peak, c.lead, true);

    const NetworkElements e = plant.elements;
    const double w = 2.0 * kPi * 50.0;
    const Complex zg(e.gridResistance, w * e.gridInductance);
    const Complex zl(e.filterResistance, w * e.filterInductance);
    const Complex zc = Complex(e.dampingResistance, 0.0) + 1.0 / Complex(0.0, w * e.capacitance);
    const Complex source = sourcePeak;
    const Complex bridge = std::polar(peak, c.lead);
    const Complex node = (source / zg + bridge / zl) / (1.0 / zg + 1.0 / zl + 1.0 / zc);
    const Complex exported = (node - source) / zg;
    const Complex power = 1.5 * node * std::conj(exported);

    const Complex measuredNode =
        PhasorOfPhaseA(&plant, peak, c.lead, true, &PlantSignals::gridVoltage);
    EXPECT_NEAR(std::abs(measuredNode - node), 0.0, 3e-3 * std::abs(node));
    const PlantSignals s = MeasurePlant(plant);
    EXPECT_NEAR(s.activePower, power.real(), 5e-3 * std::abs(power) + 200.0);
    EXPECT_NEAR(s.reactivePower, power.imag(), 5e-3 * std::abs(power) + 200.0);
    if (c.pSign != 0.0) {
      EXPECT_GT(s.activePower * c.pSign, 1e4);
    }
    if (c.qSign != 0.0) {
      EXPECT_GT(s.reactivePower * c.qSign, 1e4);
    }
  }
}

TEST(PlantEnergy, BalanceClosesInEveryTopology) {
  struct Case {
    const char *name;
    bool breaker;
    double faultResistance;  // ohm; 0: no fault
    std::array<bool, 3> faultPhases;
  };
  const std::array<bool, 3> abc{true, true, true};
  const std::array<bool, 3> bc{false, true, true};
  const Case cases[] = {{"open breaker", false, 0.0, abc},
                        {"closed breaker", true, 0.0, abc},
                        {"closed breaker, fault at the connection", true, 0.05, abc},
                        {"open breaker, fault on the grid side", false, 0.05, abc},
                        {"closed breaker, b-c fault at the connection", true, 0.05, bc},
                        {"open breaker, b-c fault on the grid side", false, 0.05, bc}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<GridEvent> events;
    if (c.faultResistance > 0.0) {
      GridEvent fault;
      fault.kind = GridEventKind::FAULT;
      fault.start = 0.02;
      fault.duration = 0.05;
      fault.resistance = c.faultResistance;
      fault.phases = c.faultPhases;
      events.push_back(fault);
    }
    Plant plant;
    InitPlant(&plant, Defaults(20.0), events);
    RunSine(&plant, 0.1, 560.0, 0.1, c.breaker);
    const PlantEnergy &w = plant.energy;
    const double throughput = std::fabs(w.source) + std::fabs(w.converter);
    const double imbalance = w.source + w.converter - w.loss - StoredEnergy(plant) - w.discarded;
    EXPECT_GT(throughput, 10.0);
    EXPECT_LT(std::fabs(imbalance), 2e-5 * throughput) << "imbalance " << imbalance << " J";
    // Fault poles open at current zeros, so nothing is thrown away; only
    // the open breaker drops the grid current once the fault has cleared.
    if (c.breaker) {
      EXPECT_EQ(w.discarded, 0.0);
    }
  }
}

TEST(PlantSolver, ErrorFallsWithTheSquareOfTheSubStep) {
  // A start from standstill excites the LC resonance: a hard case.
  auto finalState = [](double substeps) {
    Plant plant;
    InitPlant(&plant, Defaults(substeps), {});
    RunSine(&plant, 0.05, 560.0, 0.1, true);
    return plant.state;
  };
  const PlantState reference = finalState(256.0);
  double previous = 0.0;
  for (double substeps : {1.0, 2.0, 4.0, 8.0}) {
    const PlantState s = finalState(substeps);
    const double error = std::hypot(s.alpha.inductorCurrent - reference.alpha.inductorCurrent,
                                    s.beta.inductorCurrent - reference.beta.inductorCurrent);
    SCOPED_TRACE(testing::Message() << substeps << " sub-steps: error " << error << " A");
    EXPECT_LT(error, 1.0);
    if (previous > 0.0) {
      EXPECT_GT(previous / error, 3.0);  // second order: 4 ideally
    }
    previous = error;
  }
}

TEST(PlantSolver, StableWithAStiffBoltedFault) {
  GridEvent fault;
  fault.kind = GridEventKind::FAULT;
  fault.start = 0.05;
  fault.duration = 0.15;
  fault.resistance = 1e-6;
  Plant plant;
  InitPlant(&plant, Defaults(1.0), {fault});
  RunSine(&plant, 0.1, 560.0, 0.05, true);
  const PlantSignals s = MeasurePlant(plant);
  for (double v : s.gridVoltage) EXPECT_LT(std::fabs(v), 1.0);
  for (double i : s.converterCurrent) EXPECT_TRUE(std::isfinite(i));
}

}  // namespace
}  // namespace tarvelo::sim

namespace tarvelo::sim {
namespace {

TEST(PlantDcLink, CapacitorWithSourceSagsByTheSourceDropAndCollapsesPastItsLimit) {
  struct Case {
    double currentMax;  // A
    bool holds;
  };
  for (const Case &c : {Case{4000.0, true}, Case{100.0, false}}) {
    SCOPED_TRACE(c.currentMax);
    PlantParameters p;
    p.dcCapacitance = 20e-3;
    p.dcSourceResistance = 0.01;
    p.dcSourceCurrentMax = c.currentMax;
    Plant plant;
    InitPlant(&plant, p, {});
    // The command rescales to the DC link, so the bridge keeps exporting
    // while the link can hold.
    const double sourcePeak = 690.0 * std::sqrt(2.0 / 3.0);
    RunSine(&plant, 0.3, sourcePeak, 0.08, true);
    const double power = plant.energy.converter / 0.3;  // W, mean into the filter
    EXPECT_GT(power, 1e5);
    if (c.holds) {
      const double drop = p.dcSourceResistance * power / plant.state.dcVoltage;
      EXPECT_NEAR(plant.state.dcVoltage, 1200.0 - drop, 0.2 * drop + 0.5);
      // The source delivered what went into the filter plus the capacitor's change.
      const double capacitor =
          0.5 * p.dcCapacitance * (plant.state.dcVoltage * plant.state.dcVoltage - 1200.0 * 1200.0);
      EXPECT_NEAR(plant.energy.dcSource, plant.energy.converter + capacitor,
                  1e-3 * plant.energy.converter);
    } else {
      EXPECT_LT(plant.state.dcVoltage, 1100.0);
    }
  }
}

}  // namespace
}  // namespace tarvelo::sim

namespace tarvelo::sim {
namespace {

TEST(PlantFault, PolesClearAtTheirCurrentZerosWithoutAnOvervoltage) {
  GridEvent fault;
  fault.kind = GridEventKind::FAULT;
  fault.start = 0.3;
  fault.duration = 0.1;
  fault.resistance = 1e-3;
  Plant plant;
  InitPlant(&plant, Defaults(), {fault});
  const double sourcePeak = 690.0 * std::sqrt(2.0 / 3.0);
  RunSine(&plant, 0.4, sourcePeak, 0.05, true);
  Phases before = MeasurePlant(plant).faultCurrent;
  for (double i : before) EXPECT_GT(std::fabs(i), 1000.0);  // the fault carries current at its end
  double peakVoltage = 0.0;
  int stepsToClear = 0;
  for (int n = 0; n < 800; ++n) {
    AdvancePlant(&plant, SineCommand(plant, sourcePeak, 0.05, true), kStep);
    const PlantSignals s = MeasurePlant(plant);
    for (int k = 0; k < 3; ++k) {
      // A pole carries current in one direction until it opens at zero.
      if (s.faultCurrent[k] != 0.0) {
        EXPECT_EQ(s.faultCurrent[k] > 0.0, before[k] > 0.0) << "phase " << k << " step " << n;
      }
      peakVoltage = std::max(peakVoltage, std::fabs(s.gridVoltage[k]));
    }
    before = s.faultCurrent;
    if (plant.state.faultPoles == std::array<bool, 3>{false, false, false} && stepsToClear == 0) {
      stepsToClear = n + 1;
    }
  }
  EXPECT_GT(stepsToClear, 0);
  EXPECT_LE(stepsToClear * kStep, 0.0101);  // within half a period after the first pole
  EXPECT_LT(peakVoltage, 2.0 * sourcePeak);
}

TEST(PlantFault, TwoPhaseFaultShortsTheirLineVoltageOnly) {
  GridEvent fault;
  fault.kind = GridEventKind::FAULT;
  fault.start = 0.0;
  fault.resistance = 1e-3;
  fault.phases = {false, true, true};
  Plant plant;
  InitPlant(&plant, Defaults(), {fault});
  double bc = 0.0, ab = 0.0;
  for (int n = 0; n < 2000; ++n) {
    AdvancePlant(&plant, PlantCommand{{0, 0, 0}, true}, kStep);
    const PlantSignals s = MeasurePlant(plant);
    if (n >= 1600) {
      bc = std::max(bc, std::fabs(s.gridVoltage[1] - s.gridVoltage[2]));
      ab = std::max(ab, std::fabs(s.gridVoltage[0] - s.gridVoltage[1]));
      EXPECT_NEAR(s.faultCurrent[1], -s.faultCurrent[2], 1e-6);
      EXPECT_EQ(s.faultCurrent[0], 0.0);
    }
  }
  EXPECT_LT(bc, 20.0);
  // Phase a stays near its source value, b and c meet half-way:
  // 1.5 x 563 V peak from a to them.
  EXPECT_GT(ab, 700.0);
}

}  // namespace
}  // namespace tarvelo::sim

// The switching bridge: its PWM instants, the exactness of the solution
// between them, the double Fourier series of sine-triangle PWM, the average
// model as the switching model's carrier-period mean, and the energy
// balance integrated exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "plant/plant.h"
#include "plant/step_samples.h"

namespace tarvelo::sim {
namespace {

constexpr double kStep = 50e-6;
constexpr double kPi = 3.141592653589793;
using Complex = std::complex<double>;

PlantParameters Switching(double carrier, CarrierSync sync) {
  PlantParameters p;
  p.bridge = BridgeModel::SWITCHING;
  p.carrierFrequency = carrier;
  p.carrierSync = sync;
  return p;
}

// Balanced references of index `index` at the plant's source angle plus
// `lead`, held over the step (taken at its middle).
PlantCommand SineCommand(const Plant &plant, double index, double lead, bool breaker) {
  PlantCommand c;
  c.breakerClosed = breaker;
  const double angle = plant.state.angle + lead + 2.0 * kPi * 50.0 * kStep * 0.5;
  for (int k = 0; k < 3; ++k) c.modulation[k] = index * std::cos(angle - 2.0 * kPi / 3.0 * k);
  return c;
}

// ---------------------------------------------------------------- PWM

TEST(PwmCarrier, EachLegIsUpForItsDutyOverACarrierPeriod) {
  struct Case {
    double reference;
    bool minMax;
  };
  const Case cases[] = {{-1.0, false}, {-0.5, false}, {0.0, false}, {0.3, false}, {0.999, false},
                        {1.0, false},  {1.2, false},  {0.3, true},  {-0.8, true}};
  for (const Case &c : cases) {
    CarrierSettings carrier;
    carrier.frequency = 2000.0;
    carrier.valleyTime = 0.0;
    carrier.minMax = c.minMax;
    const std::array<double, 3> references{c.reference, -0.25, 0.1};
    const std::array<double, 3> legsRef = LegReferences(carrier, references);
    // One whole period from a valley, in steps of 50 us.
    std::array<double, 3> up{};
    const double period = 1.0 / carrier.frequency;
    const int steps = static_cast<int>(std::lround(period / kStep));
    for (int n = 0; n < steps; ++n) {
      SwitchingPlan plan;
      ASSERT_TRUE(PlanSwitching(carrier, n * kStep, kStep, references, &plan));
      std::array<int, 3> legs = plan.initial;
      double at = 0.0;
      for (int i = 0; i < plan.count; ++i) {
        const SwitchingInstant &s = plan.instants[i];
        ASSERT_GE(s.offset, at);
        ASSERT_LT(s.offset, kStep);
        ASSERT_NE(legs[s.phase], s.state);
        for (int k = 0; k < 3; ++k) up[k] += legs[k] > 0 ? s.offset - at : 0.0;
        at = s.offset;
        legs[s.phase] = s.state;
      }
      for (int k = 0; k < 3; ++k) up[k] += legs[k] > 0 ? kStep - at : 0.0;
    }
    for (int k = 0; k < 3; ++k) {
      const double m = std::fmax(-1.0, std::fmin(1.0, legsRef[k]));
      EXPECT_NEAR(up[k] / period, 0.5 * (1.0 + m), 1e-12) << c.reference << " leg " << k;
    }
  }
}

TEST(PwmCarrier, MinMaxInjectionKeepsTheLineVoltagesAndWidensTheRange) {
  CarrierSettings carrier;
  carrier.minMax = true;
  const std::array<double, 3> r{1.1, -0.2, -0.9};
  const std::array<double, 3> legs = LegReferences(carrier, r);
  EXPECT_DOUBLE_EQ(legs[0] - legs[1], r[0] - r[1]);
  EXPECT_DOUBLE_EQ(legs[1] - legs[2], r[1] - r[2]);
  EXPECT_DOUBLE_EQ(legs[0], 1.0);  // 1.1 and -0.9 centred: within the carrier
  EXPECT_DOUBLE_EQ(legs[2], -1.0);
}

// ------------------------------------------------- exactness of the step

// G(s) dv for a decoupled first-order system, dx/dt = -a x + dv, is
// (1 - e^(-a s)) / a dv: by the series (a s small) and by the exponential
// of the augmented matrix (a s large, a stiff topology).
TEST(SwitchingBridge, StepResponseIsTheIntegralOfTheExponential) {
  for (double as : {1e-6, 0.5, 1.9, 2.1, 10.0, 300.0}) {
    ConverterInput input;
    const double a = 2.0e4;  // 1/s
    for (int i = 0; i < 6; ++i) {
      input.a[i][i] = -a * (1.0 + 0.1 * i);
      input.b[i][i % 2] = 1.0 + i;
    }
    input.norm = a * 1.5;
    const double s = as / input.norm;
    double x[6] = {};
    AddStepResponse(input, s, AlphaBeta{2.0, -3.0}, x);
    for (int i = 0; i < 6; ++i) {
      const double ai = a * (1.0 + 0.1 * i);
      const double expected = -std::expm1(-ai * s) / ai * (1.0 + i) * (i % 2 == 0 ? 2.0 : -3.0);
      EXPECT_NEAR(x[i], expected, 1e-13 * std::fabs(expected) + 1e-300)
          << "a s " << as << " state " << i;
    }
  }
}

// The step by superposition (whole-step map plus each instant's response)
// against the matrix exponential over every piece between instants.
TEST(SwitchingBridge, StepBySuperpositionIsTheExactPiecewiseSolution) {
  for (CarrierSync sync : {CarrierSync::UPDATE, CarrierSync::FREE}) {
    Plant plant;
    plant.energyBookkeeping = false;
    InitPlant(&plant, Switching(sync == CarrierSync::UPDATE ? 10000.0 / 3.0 : 2550.0, sync), {});
    double worst = 0.0;
    int switched = 0;
    for (int n = 0; n < 2000; ++n) {
      const PlantCommand c = SineCommand(plant, 0.9, 0.2, true);
      std::vector<StepSample> end;
      SamplePlantStep(&plant, c, kStep, {kStep}, &end);
      SwitchingPlan plan;
      ASSERT_TRUE(PlanPlantStep(plant, c, kStep, &plan));
      switched += plan.count;
      AdvancePlant(&plant, c, kStep);
      const PlantSignals now = MeasurePlant(plant);
      ASSERT_EQ(end.size(), 1u);
      for (int k = 0; k < 3; ++k) {
        worst = std::fmax(worst,
                          std::fabs(now.converterCurrent[k] - end[0].signals.converterCurrent[k]));
        worst = std::fmax(
            worst, std::fabs(now.gridImpedanceCurrent[k] - end[0].signals.gridImpedanceCurrent[k]));
        worst = std::fmax(
            worst, std::fabs(now.converterVoltage[k] - end[0].signals.converterVoltage[k]) / 100.0);
      }
    }
    EXPECT_GT(switched, 500);
    // Currents of hundreds of amperes: 1e-9 A is rounding.
    EXPECT_LT(worst, 1e-8) << (sync == CarrierSync::UPDATE ? "update" : "free");
  }
}

TEST(SwitchingBridge, SubstepPathMatchesTheWholeStepPath) {
  Plant fast, substeps;
  fast.energyBookkeeping = false;
  substeps.energyBookkeeping = true;  // takes the sub-step loop
  InitPlant(&fast, Switching(10000.0 / 3.0, CarrierSync::UPDATE), {});
  InitPlant(&substeps, Switching(10000.0 / 3.0, CarrierSync::UPDATE), {});
  double worst = 0.0;
  for (int n = 0; n < 2000; ++n) {
    const PlantCommand c = SineCommand(fast, 0.9, 0.2, true);
    AdvancePlant(&fast, c, kStep);
    AdvancePlant(&substeps, c, kStep);
    const Phases a = MeasurePlant(fast).converterCurrent,
                 b = MeasurePlant(substeps).converterCurrent;
    for (int k = 0; k < 3; ++k) worst = std::fmax(worst, std::fabs(a[k] - b[k]));
  }
  EXPECT_LT(worst, 1e-8);
}

// -------------------------------------------- the double Fourier series

// Fourier coefficient (peak, complex) at harmonic h of phase a's leg
// voltage over one 20 ms period from `start`, integrated exactly over each
// piece between switching instants.
Complex LegHarmonic(const std::vector<std::pair<double, double>> &pieces, int h, double start) {
  const double w = 2.0 * kPi * 50.0 * h;
  Complex sum = 0.0;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    const double a = pieces[i].first - start, b = pieces[i + 1].first - start;
    // integral of e^(-j w t) from a to b
    sum +=
        pieces[i].second * (std::polar(1.0, -w * b) - std::polar(1.0, -w * a)) / Complex(0.0, -w);
  }
  return sum * (2.0 / 0.02);
}

// Amplitude of harmonic m wc + n w0 of a leg switched between +-Vdc/2 by
// naturally sampled sine-triangle PWM of index M (double Fourier series):
// 2 Vdc / (m pi) J_n(m pi M / 2) |sin((m + n) pi / 2)|.
double Sideband(double vdc, double index, int m, int n) {
  return 2.0 * vdc / (m * kPi) * std::fabs(std::cyl_bessel_j(std::abs(n), m * kPi * index / 2.0)) *
         std::fabs(std::sin((m + n) * kPi / 2.0));
}

TEST(SwitchingBridge, SpectrumIsTheDoubleFourierSeriesOfSineTrianglePwm) {
  // mf = 51: the carrier repeats with the fundamental, so one 20 ms period
  // holds the whole spectrum. Breaker open: the bridge drives the filter.
  const double index = 0.8;
  Plant plant;
  plant.energyBookkeeping = false;
  InitPlant(&plant, Switching(2550.0, CarrierSync::FREE), {});
  const double vdc = plant.parameters.dcVoltage;
  for (int n = 0; n < 4000; ++n) AdvancePlant(&plant, SineCommand(plant, index, 0.0, false), kStep);

  // One period: the leg voltage piece by piece, and the inductor current
  // sampled every 2.5 us from the exact solution.
  const double start = plant.state.time;
  std::vector<std::pair<double, double>> pieces;
  std::vector<double> current;
  const std::vector<double> offsets{0.0,     2.5e-6,  5e-6,    7.5e-6,  10e-6,   12.5e-6, 15e-6,
                                    17.5e-6, 20e-6,   22.5e-6, 25e-6,   27.5e-6, 30e-6,   32.5e-6,
                                    35e-6,   37.5e-6, 40e-6,   42.5e-6, 45e-6,   47.5e-6};
  for (int n = 0; n < 400; ++n) {
    const PlantCommand c = SineCommand(plant, index, 0.0, false);
    SwitchingPlan plan;
    ASSERT_TRUE(PlanPlantStep(plant, c, kStep, &plan));
    const double t0 = plant.state.time;
    pieces.push_back({t0, plan.initial[0] * 0.5 * vdc});
    for (int i = 0; i < plan.count; ++i) {
      if (plan.instants[i].phase == 0)
        pieces.push_back({t0 + plan.instants[i].offset, plan.instants[i].state * 0.5 * vdc});
    }
    std::vector<StepSample> samples;
    SamplePlantStep(&plant, c, kStep, offsets, &samples);
    for (const StepSample &s : samples) current.push_back(s.signals.converterCurrent[0]);
    AdvancePlant(&plant, c, kStep);
  }
  pieces.push_back({plant.state.time, 0.0});

  // The current's harmonic from the samples, against the leg voltage's
  // through the filter branch (the series inductor and the capacitor with
  // its damping resistor; the sidebands here are balanced sets, so they
  // drive the three-wire circuit whole).
  const PlantParameters &p = plant.parameters;
  auto currentHarmonic = [&](int h) {
    Complex sum = 0.0;
    for (std::size_t i = 0; i < current.size(); ++i) {
      sum += current[i] * std::polar(1.0, -2.0 * kPi * 50.0 * h * (i * 2.5e-6));
    }
    return sum * (2.0 / current.size());
  };
  auto impedance = [&](int h) {
    const double w = 2.0 * kPi * 50.0 * h;
    return Complex(p.filterResistance + p.dampingResistance,
                   w * p.filterInductance - 1.0 / (w * p.filterCapacitance));
  };

  struct Line {
    int m, n;
  };
  // The characteristic lines: the fundamental, the carrier's first
  // sidebands (m 1, n +-2) and the second carrier group (m 2, n +-1, and
  // n +-3, which is zero sequence: the same in the three legs, no current).
  // The smaller n +-4 lines (J_4, 4 % of the J_2 ones at this index) are
  // shifted by the references' 50 us hold, which natural sampling lacks.
  const Line lines[] = {{0, 1}, {1, -2}, {1, 2}, {2, -1}, {2, 1}, {2, -3}, {2, 3}};
  for (const Line &l : lines) {
    const int h = 51 * l.m + l.n;
    const double theory = l.m == 0 ? index * 0.5 * vdc : Sideband(vdc, index, l.m, l.n);
    const Complex v = LegHarmonic(pieces, h, start);
    EXPECT_NEAR(std::abs(v) / theory, 1.0, 0.01)
        << "harmonic " << h << " (m " << l.m << ", n " << l.n << ")";
    const double throughFilter = theory / std::abs(impedance(h));
    const Complex i = currentHarmonic(h);
    if (l.n % 3 == 0) {
      EXPECT_LT(std::abs(i), 0.01 * throughFilter)
          << "zero-sequence line " << h << " drives a current";
    } else {
      EXPECT_NEAR(std::abs(i) / throughFilter, 1.0, 0.01) << "current harmonic " << h;
    }
  }
}

// ------------------------------------------------------ against average

// References updated every sixth step (as the controller writes them), a
// valley of the carrier at each update: over each carrier period the legs'
// mean voltage is the average model's. The carrier-period means of the
// converter current then differ only by the filter's response to the
// ripple, which has no mean of its own.
TEST(SwitchingBridge, CarrierPeriodMeanIsTheAverageModel) {
  Plant switching, average;
  switching.energyBookkeeping = average.energyBookkeeping = false;
  InitPlant(&switching, Switching(10000.0 / 3.0, CarrierSync::UPDATE), {});
  PlantParameters p;
  InitPlant(&average, p, {});
  PlantCommand c = SineCommand(switching, 0.9, 0.25, true);
  auto advance = [&](long n) {
    if (n % 6 == 3) c = SineCommand(switching, 0.9, 0.25, true);
  };
  long n = 0;
  for (; n < 6003; ++n) {  // to a valley, 0.3 s: settled
    advance(n);
    AdvancePlant(&switching, c, kStep);
    AdvancePlant(&average, c, kStep);
  }
  // 20 ms sampled every 2 us: means over each 300 us carrier period.
  std::vector<double> offsets;
  for (int k = 0; k < 25; ++k) offsets.push_back(k * 2e-6);
  double worst = 0.0, peak = 0.0;
  std::array<double, 3> meanS{}, meanA{};
  for (int step = 0; step < 400; ++step, ++n) {
    advance(n);
    std::vector<StepSample> s, a;
    SamplePlantStep(&switching, c, kStep, offsets, &s);
    SamplePlantStep(&average, c, kStep, offsets, &a);
    for (std::size_t k = 0; k < s.size(); ++k) {
      for (int ph = 0; ph < 3; ++ph) {
        meanS[ph] += s[k].signals.converterCurrent[ph] / 150.0;
        meanA[ph] += a[k].signals.converterCurrent[ph] / 150.0;
        peak = std::fmax(peak, std::fabs(a[k].signals.converterCurrent[ph]));
      }
    }
    AdvancePlant(&switching, c, kStep);
    AdvancePlant(&average, c, kStep);
    if (step % 6 == 5) {
      for (int ph = 0; ph < 3; ++ph) worst = std::fmax(worst, std::fabs(meanS[ph] - meanA[ph]));
      meanS = meanA = {};
    }
  }
  EXPECT_GT(peak, 1000.0);
  RecordProperty("worst_mean_difference_A", std::to_string(worst));
  std::printf("carrier-period means: worst difference %.3f A at %.0f A peak\n", worst, peak);
  EXPECT_LT(worst, 0.01 * peak);
}

// ------------------------------------------------------- energy balance

// Over a window: energy from the DC side = losses + energy into the grid
// source + change of stored energy, with each power integrated exactly
// (Gauss-Legendre on every piece between sub-step boundaries and switching
// instants, where the integrands are smooth) and the stored energy taken
// from the plant's own states.
TEST(SwitchingBridge, EnergyBalanceClosesOverAWindow) {
  Plant plant;
  plant.energyBookkeeping = false;
  InitPlant(&plant, Switching(10000.0 / 3.0, CarrierSync::UPDATE), {});
  for (int n = 0; n < 4000; ++n) AdvancePlant(&plant, SineCommand(plant, 0.95, 0.3, true), kStep);

  // 8-point Gauss-Legendre nodes and weights on [-1, 1].
  const double x[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                       0.9602898564975363};
  const double w[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                       0.1012285362903763};
  const PlantParameters &p = plant.parameters;
  const NetworkElements e = DeriveNetworkElements(p);
  const double storedBefore = StoredEnergy(plant);
  double dc = 0.0, loss = 0.0, grid = 0.0, flowed = 0.0;
  for (int n = 0; n < 200; ++n) {
    const PlantCommand c = SineCommand(plant, 0.95, 0.3, true);
    SwitchingPlan plan;
    ASSERT_TRUE(PlanPlantStep(plant, c, kStep, &plan));
    std::vector<double> bounds{0.0};
    for (int k = 1; k < static_cast<int>(p.substeps); ++k) bounds.push_back(k * kStep / p.substeps);
    for (int i = 0; i < plan.count; ++i) bounds.push_back(plan.instants[i].offset);
    bounds.push_back(kStep);
    std::sort(bounds.begin(), bounds.end());
    std::vector<double> offsets, weights;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
      const double mid = 0.5 * (bounds[i] + bounds[i + 1]),
                   half = 0.5 * (bounds[i + 1] - bounds[i]);
      if (half <= 0.0) continue;
      for (int k = 3; k >= 0; --k) {
        offsets.push_back(mid - half * x[k]);
        weights.push_back(half * w[k]);
      }
      for (int k = 0; k < 4; ++k) {
        offsets.push_back(mid + half * x[k]);
        weights.push_back(half * w[k]);
      }
    }
    std::vector<StepSample> samples;
    SamplePlantStep(&plant, c, kStep, offsets, &samples);
    ASSERT_EQ(samples.size(), offsets.size());
    for (std::size_t k = 0; k < samples.size(); ++k) {
      const PlantSignals &s = samples[k].signals;
      double pDc = 0.0, pLoss = 0.0, pGrid = 0.0;
      for (int ph = 0; ph < 3; ++ph) {
        const double il = s.converterCurrent[ph], ig = s.breakerCurrent[ph], ic = il - ig;
        pDc += samples[k].bridgeVoltage[ph] * il;
        pLoss += e.filterResistance * il * il + e.gridResistance * ig * ig +
                 e.dampingResistance * ic * ic;
        pGrid += samples[k].solverSource[ph] * ig;
      }
      dc += weights[k] * pDc;
      loss += weights[k] * pLoss;
      grid += weights[k] * pGrid;
      flowed += weights[k] * std::fabs(pDc);
    }
    AdvancePlant(&plant, c, kStep);
  }
  const double storedChange = StoredEnergy(plant) - storedBefore;
  const double imbalance = dc - loss - grid - storedChange;
  std::printf(
      "energy over 10 ms: dc %.6f J, loss %.6f J, grid %.6f J, stored %+.6f J, imbalance %.3e J\n",
      dc, loss, grid, storedChange, imbalance);
  EXPECT_GT(dc, 1000.0);  // about 1.7 MW for 10 ms
  EXPECT_LT(std::fabs(imbalance), 1e-9 * flowed);
}

}  // namespace
}  // namespace tarvelo::sim

namespace tarvelo::sim {
namespace {

// Blocked after running at full current: the diodes carry the inductor
// currents down to zero. The switching bridge stops each diode at its
// current zero (bisection on the exact solution), so no diode current ever
// reverses, even between sub-step ends; the average bridge stops it at the
// end of the sub-step in which it crossed, after a reversal of up to
// amperes. Both stay close to a reference with 1000 sub-steps per step.
TEST(SwitchingBridge, BlockedDiodesStopAtTheirCurrentZero) {
  PlantParameters average;
  Plant lead;
  lead.energyBookkeeping = false;
  InitPlant(&lead, average, {});
  for (int n = 0; n < 2000; ++n) AdvancePlant(&lead, SineCommand(lead, 0.95, 0.4, true), kStep);

  auto startFromLead = [&](Plant *p, PlantParameters parameters) {
    p->energyBookkeeping = false;
    InitPlant(p, parameters, {});
    p->state = lead.state;
  };
  PlantParameters switching = average;
  switching.bridge = BridgeModel::SWITCHING;
  PlantParameters fine = average;
  fine.substeps = 1000;
  Plant exact, coarse, reference;
  startFromLead(&exact, switching);
  startFromLead(&coarse, average);
  startFromLead(&reference, fine);

  std::vector<double> offsets;
  for (int k = 1; k <= 100; ++k) offsets.push_back(k * 0.5e-6);
  // The largest current of the wrong sign a diode carries: a phase current
  // whose sign differs from its last non-zero one.
  auto reversal = [](const std::vector<StepSample> &samples, Phases *last) {
    double worst = 0.0;
    for (const StepSample &s : samples) {
      for (int k = 0; k < 3; ++k) {
        const double i = s.signals.converterCurrent[k];
        if ((*last)[k] != 0.0 && i != 0.0 && (i > 0.0) != ((*last)[k] > 0.0))
          worst = std::fmax(worst, std::fabs(i));
        if (i != 0.0) (*last)[k] = i;
        if (i == 0.0) (*last)[k] = 0.0;
      }
    }
    return worst;
  };
  PlantCommand blocked;
  blocked.breakerClosed = true;
  Phases lastExact = MeasurePlant(exact).converterCurrent, lastCoarse = lastExact;
  double reversalExact = 0.0, reversalCoarse = 0.0, errorExact = 0.0, errorCoarse = 0.0;
  for (int n = 0; n < 200; ++n) {
    std::vector<StepSample> a, b;
    SamplePlantStep(&exact, blocked, kStep, offsets, &a);
    SamplePlantStep(&coarse, blocked, kStep, offsets, &b);
    reversalExact = std::fmax(reversalExact, reversal(a, &lastExact));
    reversalCoarse = std::fmax(reversalCoarse, reversal(b, &lastCoarse));
    AdvancePlant(&exact, blocked, kStep);
    AdvancePlant(&coarse, blocked, kStep);
    AdvancePlant(&reference, blocked, kStep);
    const Phases r = MeasurePlant(reference).converterCurrent;
    const Phases ea = MeasurePlant(exact).converterCurrent;
    const Phases eb = MeasurePlant(coarse).converterCurrent;
    ASSERT_NEAR(ea[0], a.back().signals.converterCurrent[0], 1e-6);  // the samples are the plant's
    for (int k = 0; k < 3; ++k) {
      errorExact = std::fmax(errorExact, std::fabs(ea[k] - r[k]));
      errorCoarse = std::fmax(errorCoarse, std::fabs(eb[k] - r[k]));
    }
  }
  std::printf(
      "blocked diodes: reversed current %.2e A at their instants, %.3f A at sub-step ends; against "
      "1000 "
      "sub-steps %.3f A and %.3f A\n",
      reversalExact, reversalCoarse, errorExact, errorCoarse);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(MeasurePlant(exact).converterCurrent[k], 0.0);
  // A phase that has stopped floats at a voltage held from the start of
  // each piece, so it may carry a few milliamperes either way before the
  // sub-step's end sets it to zero; a diode current of amperes never
  // reverses.
  EXPECT_LT(reversalExact, 0.01);
  EXPECT_GT(reversalCoarse, 0.1);  // what the instants remove
  EXPECT_LE(errorExact, errorCoarse);
}

}  // namespace
}  // namespace tarvelo::sim

namespace tarvelo::sim {
namespace {

// A blocked bridge on a grid whose line voltage peaks above the DC link
// rectifies: with every diode off, a pair starts where its line voltage
// reaches the DC link. Sampled every 1 us, the switching bridge's node
// line voltage never exceeds the DC link while no diode conducts; the
// average bridge starts the pair only at the next sub-step.
TEST(SwitchingBridge, BlockedDiodesStartWhereTheLineVoltageReachesTheDcLink) {
  auto overshoot = [](BridgeModel model) {
    PlantParameters p;
    p.gridVoltage = 900.0;  // line peak 1273 V over a 1200 V DC link
    p.bridge = model;
    Plant plant;
    plant.energyBookkeeping = false;
    InitPlant(&plant, p, {});
    PlantCommand blocked;
    blocked.breakerClosed = true;
    std::vector<double> offsets;
    for (int k = 1; k <= 50; ++k) offsets.push_back(k * 1e-6);
    double worst = 0.0;
    int conductingSamples = 0;
    for (int n = 0; n < 800; ++n) {
      std::vector<StepSample> samples;
      SamplePlantStep(&plant, blocked, kStep, offsets, &samples);
      for (const StepSample &s : samples) {
        const Phases &v = s.signals.converterVoltage, &i = s.signals.converterCurrent;
        const double line = std::max({v[0], v[1], v[2]}) - std::min({v[0], v[1], v[2]});
        if (i[0] == 0.0 && i[1] == 0.0 && i[2] == 0.0) {
          if (n > 400) worst = std::fmax(worst, line - p.dcVoltage);  // past the first transient
        } else {
          ++conductingSamples;
        }
      }
      AdvancePlant(&plant, blocked, kStep);
    }
    EXPECT_GT(conductingSamples, 1000);  // it does rectify
    return worst;
  };
  const double exact = overshoot(BridgeModel::SWITCHING);
  const double coarse = overshoot(BridgeModel::AVERAGE);
  std::printf(
      "line voltage above the DC link with every diode off: %.2e V at the instants, %.2f V at "
      "sub-steps\n",
      exact, coarse);
  EXPECT_LT(exact, 1e-3);
  EXPECT_GT(coarse, 0.5);
}

}  // namespace
}  // namespace tarvelo::sim

namespace tarvelo::sim {
namespace {

// With a DC-link capacitor the bridge draws the switched DC current (the
// legs' states times the phase currents), so the DC voltage ripples at the
// carrier's rate; the average bridge draws its smooth power.
TEST(SwitchingBridge, DcCapacitorSeesTheSwitchedCurrent) {
  auto ripple = [](BridgeModel model) {
    PlantParameters p;
    p.bridge = model;
    p.dcCapacitance = 20e-3;
    Plant plant;
    plant.energyBookkeeping = false;
    InitPlant(&plant, p, {});
    for (int n = 0; n < 4000; ++n) AdvancePlant(&plant, SineCommand(plant, 0.9, 0.3, true), kStep);
    double low = 1e9, high = -1e9, sum = 0.0;
    for (int n = 0; n < 400; ++n) {
      AdvancePlant(&plant, SineCommand(plant, 0.9, 0.3, true), kStep);
      low = std::fmin(low, plant.state.dcVoltage);
      high = std::fmax(high, plant.state.dcVoltage);
      sum += plant.state.dcVoltage / 400.0;
    }
    EXPECT_GT(sum, 1100.0);
    EXPECT_LT(sum, 1200.0);  // delivering power: below the source's 1200 V
    return high - low;
  };
  const double switching = ripple(BridgeModel::SWITCHING);
  const double average = ripple(BridgeModel::AVERAGE);
  std::printf("DC voltage ripple over 20 ms: switching %.3f V, average %.3f V\n", switching,
              average);
  EXPECT_GT(switching, 0.5);
  EXPECT_GT(switching, 5.0 * average);
}

}  // namespace
}  // namespace tarvelo::sim

// The network with a transformer against what its parts must give: each
// vector group's phase shift and ratio, and a single-line-to-ground fault's
// current under each neutral grounding; and its refusal of data it cannot
// simulate.
#include "network/grid_network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "network/source_waveform.h"

namespace tarvelo::sim {
namespace {

constexpr double kSubstep = 10e-6;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = kTwoPi / 2.0;
using Complex = std::complex<double>;

GridNetworkData Dyn11Plant(VectorGroup group = VectorGroup::DYN11) {
  GridNetworkData d;
  d.hasTransformer = true;
  d.transformer.group = group;
  d.gridVoltage = 20000.0;
  return d;
}

double SourcePeak(const GridNetworkData &d) { return d.gridVoltage * std::sqrt(2.0 / 3.0); }

// Phase-a fundamentals over the last of `cycles` periods, the bridge at 0 V
// and the breaker as the condition says.
struct Fundamentals {
  Complex terminal, connection, faultCurrent;
};

Fundamentals RunFundamentals(const GridNetworkData &d, const NetworkCondition &condition,
                             int cycles) {
  GridNetwork network;
  EXPECT_EQ(InitGridNetwork(&network, d, kSubstep, condition), "");
  const int perCycle = static_cast<int>(std::lround(1.0 / (d.gridFrequency * kSubstep)));
  const double omega = kTwoPi * d.gridFrequency;
  Fundamentals f{};
  std::array<double, 3> before = SourceVoltages(SourcePeak(d), 0.0, {});
  for (int n = 0; n < cycles * perCycle; ++n) {
    const double t = (n + 1) * kSubstep;
    const std::array<double, 3> after = SourceVoltages(SourcePeak(d), omega * t, {});
    AdvanceGridNetwork(&network, {0.0, 0.0, 0.0}, before, after);
    before = after;
    if (n >= (cycles - 1) * perCycle) {
      const NetworkReadings r = ReadGridNetwork(network, {0.0, 0.0, 0.0}, after);
      const Complex turn = std::polar(2.0 / perCycle, -omega * t);
      f.terminal += r.terminalVoltage[0] * turn;
      f.connection += r.connectionVoltage[0] * turn;
      f.faultCurrent += r.faultCurrent[0] * turn;
    }
  }
  return f;
}

TEST(GridNetworkTransformer, ShiftsAndScalesByItsVectorGroup) {
  struct Case {
    VectorGroup group;
    double lowLeadsBy;  // deg
  };
  for (const Case c : {Case{VectorGroup::DYN11, 30.0}, Case{VectorGroup::DYN1, -30.0},
                       Case{VectorGroup::YND11, 30.0}, Case{VectorGroup::YND1, -30.0},
                       Case{VectorGroup::YNYN0, 0.0}}) {
    NetworkCondition open;
    open.breakerClosed = false;
    const Fundamentals f = RunFundamentals(Dyn11Plant(c.group), open, 4);
    const double lead = std::arg(f.terminal / f.connection) * 180.0 / kPi;
    EXPECT_NEAR(lead, c.lowLeadsBy, 0.2) << static_cast<int>(c.group);
    EXPECT_NEAR(std::abs(f.terminal) / std::abs(f.connection), 690.0 / 20000.0, 0.001 * 690 / 20000)
        << static_cast<int>(c.group);
  }
}

// Breaker open, so only the grid feeds a fault at the connection; the
// delta winding gives zero sequence no path, so the neutral grounding
// alone sets the current.
TEST(GridNetworkFault, SingleLineToGroundCurrentFollowsTheGrounding) {
  const GridNetworkData base = Dyn11Plant();
  double r = 0.0;
  double l = 0.0;
  GridImpedance(base, &r, &l);
  const Complex z(r, kTwoPi * base.gridFrequency * l);
  NetworkCondition slg;
  slg.breakerClosed = false;
  slg.fault = {true, FaultType::PHASE_GROUND, FaultLocation::CONNECTION, {true, false, false}, 0.5,
               0.5};
  struct Case {
    NeutralGrounding grounding;
    double resistance;  // ohm
  };
  for (const Case c : {Case{NeutralGrounding::SOLID, 0.0}, Case{NeutralGrounding::RESISTANCE, 40.0},
                       Case{NeutralGrounding::ISOLATED, 0.0}}) {
    GridNetworkData d = base;
    d.grounding = c.grounding;
    d.groundingResistance = c.resistance;
    const Fundamentals f = RunFundamentals(d, slg, 8);
    const double measured = std::abs(f.faultCurrent);
    if (c.grounding == NeutralGrounding::ISOLATED) {
      EXPECT_LT(measured, 1e-3) << "an isolated neutral still fed the fault";
      continue;
    }
    const double expected = SourcePeak(d) / std::abs(z + 1.0 + c.resistance);
    EXPECT_NEAR(measured, expected, 0.01 * expected) << static_cast<int>(c.grounding);
  }
}

TEST(GridNetworkData, RefusesWhatItCannotSimulate) {
  struct Case {
    void (*change)(GridNetworkData *);
    const char *says;
  };
  const Case cases[] = {
      {[](GridNetworkData *d) { d->shortCircuitRatio = 0.0; }, "short-circuit ratio"},
      {[](GridNetworkData *d) { d->faultFraction = 1.0; }, "between 0 and 1"},
      {[](GridNetworkData *d) {
         d->grounding = NeutralGrounding::RESISTANCE;
         d->groundingResistance = 0.0;
       },
       "grounding resistance"},
      {[](GridNetworkData *d) { d->transformer.shortCircuitImpedance = 0.0; },
       "short-circuit impedance"},
      {[](GridNetworkData *d) { d->transformer.noLoadLoss = 0.0; }, "no-load loss"},
      {[](GridNetworkData *d) { d->gridVoltage = 10000.0; }, "the grid's"},
      {[](GridNetworkData *d) { d->hasTransformer = false; }, "without a transformer"},
  };
  for (const Case &c : cases) {
    GridNetworkData d = Dyn11Plant();
    c.change(&d);
    EXPECT_NE(CheckGridNetworkData(d).find(c.says), std::string::npos) << c.says;
    GridNetwork network;
    EXPECT_NE(InitGridNetwork(&network, d, kSubstep, {}), "");
  }
  EXPECT_EQ(CheckGridNetworkData(Dyn11Plant()), "");

  NetworkFault twoForOne{
      true, FaultType::PHASE_GROUND, FaultLocation::CONNECTION, {true, true, false}, 1.0, 1.0};
  EXPECT_NE(CheckFault(twoForOne).find("number of phases"), std::string::npos);
  NetworkFault bolted{
      true, FaultType::THREE_PHASE, FaultLocation::CONNECTION, {true, true, true}, 0.0, 1.0};
  EXPECT_NE(CheckFault(bolted).find("above 0 ohm"), std::string::npos);
}

}  // namespace
}  // namespace tarvelo::sim

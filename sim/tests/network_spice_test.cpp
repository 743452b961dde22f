// The converter's surroundings with a transformer, faults, an impedance step
// and a distorted source, each run here and by ngspice on the same circuit
// driven by the bridge and source voltages this run used. Currents must
// agree within 1e-4 of rated current and voltages within 2e-4 of rated
// voltage at every controller step; a netlist wired to another vector group
// than the network's must not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "network/grid_network.h"
#include "network/source_waveform.h"
#include "network/spice_netlist.h"

namespace tarvelo::sim {
namespace {

constexpr double kStep = 50e-6;
constexpr int kSubsteps = 5;
constexpr double kTwoPi = 6.283185307179586;
// pu of rated phase peak voltage. The capacitor node's voltage carries the
// damping resistor's drop, the derivative of the filter's resonance, and
// ngspice's own solution of it moves by 1e-4 between its tolerance settings.
constexpr double kVoltageTolerance = 2e-4;

struct Segment {
  double until;  // s
  NetworkCondition condition;
};

struct SpiceCase {
  const char *name;
  GridNetworkData data;
  std::vector<Segment> segments;
  SourceDistortion distortion;
  VectorGroup wiring;  // of the netlist
  // A fault of a few milliohms on the low side needs ngspice's finer steps.
  bool fineSpice = false;
};

// What this run gave at each step boundary, and what drove it.
struct Recorded {
  std::vector<NetworkReadings> readings;  // at t = n step, n = 0..steps
  std::vector<std::array<double, 3>> bridge;
  std::vector<std::array<double, 3>> source;                         // at every sub-step boundary
  std::vector<std::vector<std::pair<std::string, double>>> initial;  // per segment
  std::vector<long> segmentStart;                                    // in steps
};

double PhasePeak(double lineVoltage) { return lineVoltage * std::sqrt(2.0 / 3.0); }

// The bridge tracks the source as the transformer shifts it (Dyn11, YNd11:
// the low side leads by 30 deg), a little ahead so that power flows, and
// holds each sample over its step.
std::array<double, 3> BridgeVoltage(const GridNetworkData &d, double time) {
  double shift = 0.0;
  if (d.hasTransformer) {
    const VectorGroup g = d.transformer.group;
    if (g == VectorGroup::DYN11 || g == VectorGroup::YND11) shift = kTwoPi / 12.0;
    if (g == VectorGroup::DYN1 || g == VectorGroup::YND1) shift = -kTwoPi / 12.0;
  }
  const double angle = kTwoPi * d.gridFrequency * (time + 0.5 * kStep) + shift + 0.08;
  std::array<double, 3> v{};
  for (int k = 0; k < 3; ++k)
    v[static_cast<std::size_t>(k)] =
        1.02 * PhasePeak(d.lowVoltage) * std::cos(angle - kTwoPi / 3.0 * k);
  return v;
}

std::array<double, 3> Source(const SpiceCase &c, long substep) {
  const double time = static_cast<double>(substep) * kStep / kSubsteps;
  return SourceVoltages(PhasePeak(c.data.gridVoltage), kTwoPi * c.data.gridFrequency * time,
                        c.distortion);
}

Recorded RunHere(const SpiceCase &c) {
  Recorded r;
  GridNetwork network;
  const std::string problem =
      InitGridNetwork(&network, c.data, kStep / kSubsteps, c.segments.front().condition);
  EXPECT_EQ(problem, "");
  long n = 0;
  r.source.push_back(Source(c, 0));
  r.readings.push_back(ReadGridNetwork(network, {}, r.source.back()));
  for (const Segment &segment : c.segments) {
    EXPECT_EQ(SetNetworkCondition(&network, segment.condition), "");
    r.segmentStart.push_back(n);
    std::vector<std::pair<std::string, double>> initial;
    const BuiltNetwork &built = network.cache[network.current].network;
    for (std::size_t i = 0; i < built.stateNames.size(); ++i)
      initial.emplace_back(built.stateNames[i], network.state.states[i]);
    r.initial.push_back(initial);
    const long end = std::lround(segment.until / kStep);
    for (; n < end; ++n) {
      const std::array<double, 3> bridge = BridgeVoltage(c.data, static_cast<double>(n) * kStep);
      r.bridge.push_back(bridge);
      for (int s = 0; s < kSubsteps; ++s) {
        const std::array<double, 3> start = r.source.back();
        r.source.push_back(Source(c, n * kSubsteps + s + 1));
        AdvanceGridNetwork(&network, bridge, start, r.source.back());
      }
      // At a segment's end, with its own condition still in place.
      r.readings.push_back(ReadGridNetwork(network, bridge, r.source.back()));
    }
  }
  return r;
}

// ngspice's table: time and kSpiceColumns per row, one row per step.
std::vector<std::vector<double>> RunSpice(const SpiceRun &run, const std::string &folder) {
  const std::string netlist = folder + "/case.cir";
  std::ofstream(netlist) << SpiceNetlist(run);
  const std::string command = "ngspice -b '" + netlist + "' > '" + folder + "/ngspice.log' 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << "ngspice failed (is it installed? scripts/install-deps.sh test); see "
                       << folder << "/ngspice.log";
  std::ifstream log(folder + "/ngspice.log");
  const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(said.find("aborted"), std::string::npos) << "ngspice gave up; see " << folder;
  std::vector<std::vector<double>> rows;
  std::ifstream table(run.output);
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::vector<double> row;
    double v = 0.0;
    while (fields >> v) row.push_back(v);
    if (row.size() == kSpiceColumns.size() + 1) rows.push_back(row);
  }
  return rows;
}

struct Deviation {
  double current = 0.0;  // largest, in pu of rated current
  double voltage = 0.0;  // largest, in pu of rated phase peak voltage
  std::string whereCurrent, whereVoltage;
};

Deviation Compare(const SpiceCase &c, const Recorded &r, const std::string &folder) {
  Deviation worst;
  const GridNetworkData &d = c.data;
  const double lowCurrent = d.ratedPower / (std::sqrt(3.0) * d.lowVoltage) * std::sqrt(2.0);
  const double ratio = VoltageRatio(d);
  const double lowVoltage = PhasePeak(d.lowVoltage);
  for (std::size_t s = 0; s < c.segments.size(); ++s) {
    const long first = r.segmentStart[s];
    const long last = std::lround(c.segments[s].until / kStep);
    SpiceRun run;
    run.data = d;
    run.condition = c.segments[s].condition;
    run.wiring = c.wiring;
    run.step = kStep;
    run.substep = kStep / kSubsteps;
    run.bridge.assign(r.bridge.begin() + first, r.bridge.begin() + last);
    run.source.assign(r.source.begin() + first * kSubsteps,
                      r.source.begin() + last * kSubsteps + 1);
    run.initial = r.initial[s];
    run.output = folder + "/segment" + std::to_string(s) + ".txt";
    if (c.fineSpice) {
      run.longestStep = 2e-7;
      run.relativeTolerance = 1e-9;
    }
    const std::vector<std::vector<double>> rows = RunSpice(run, folder);
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(last - first + 1)) << c.name;
    // From the first step on: at a segment's start ngspice takes the
    // inductor currents and capacitor voltages as given and leaves the
    // other nodes unsolved; this run's values there are those of the
    // previous segment's end.
    for (std::size_t i = 1; i < rows.size() && static_cast<long>(i) <= last - first; ++i) {
      const NetworkReadings &here = r.readings[static_cast<std::size_t>(first) + i];
      const std::vector<double> &row = rows[i];
      const std::array<const std::array<double, 3> *, 5> ours{
          &here.filterCurrent, &here.filterVoltage, &here.connectionVoltage, &here.gridCurrent,
          &here.alongVoltage};
      // Scales: low-side current and voltage, connection voltage, grid
      // current, along voltage (grid side).
      const std::array<double, 5> scale{lowCurrent, lowVoltage, lowVoltage * ratio,
                                        lowCurrent / ratio, lowVoltage * ratio};
      for (std::size_t q = 0; q < 5; ++q) {
        for (std::size_t k = 0; k < 3; ++k) {
          const double error = std::fabs((*ours[q])[k] - row[1 + 3 * q + k]) / scale[q];
          const bool isCurrent = q == 0 || q == 3;
          double &figure = isCurrent ? worst.current : worst.voltage;
          if (error > figure) {
            figure = error;
            (isCurrent ? worst.whereCurrent : worst.whereVoltage) =
                std::string(kSpiceColumns[3 * q + k]) + " at " +
                std::to_string(row[0] + static_cast<double>(first) * kStep) + " s";
          }
        }
      }
    }
  }
  return worst;
}

std::string TemporaryFolder() {
  char name[] = "/tmp/tarvelo-spice-XXXXXX";
  const char *made = mkdtemp(name);
  EXPECT_NE(made, nullptr);
  return made ? made : "/tmp";
}

void RemoveFolder(const std::string &folder) {
  const std::string command = "rm -rf '" + folder + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

GridNetworkData WithTransformer(VectorGroup group) {
  GridNetworkData d;
  d.hasTransformer = true;
  d.transformer.group = group;
  d.gridVoltage = 20000.0;
  return d;
}

NetworkCondition Healthy() { return {}; }

NetworkCondition Fault(FaultType type, FaultLocation location, std::array<bool, 3> phases,
                       double resistance) {
  NetworkCondition c;
  c.fault.active = true;
  c.fault.type = type;
  c.fault.location = location;
  c.fault.phases = phases;
  c.fault.resistance = resistance;
  c.fault.groundResistance = resistance;
  return c;
}

NetworkCondition Scaled(double scale) {
  NetworkCondition c;
  c.impedanceScale = scale;
  return c;
}

const NetworkCondition kSlgA =
    Fault(FaultType::PHASE_GROUND, FaultLocation::CONNECTION, {true, false, false}, 0.5);

SpiceCase TransformerCase(const char *name, VectorGroup group) {
  return {name, WithTransformer(group), {{0.015, Healthy()}, {0.03, kSlgA}}, {}, group};
}

SpiceCase GroundingCase(const char *name, NeutralGrounding grounding) {
  SpiceCase c{name,
              WithTransformer(VectorGroup::DYN11),
              {{0.01, Healthy()}, {0.03, kSlgA}},
              {},
              VectorGroup::DYN11};
  c.data.grounding = grounding;
  c.data.groundingResistance = 20.0;
  return c;
}

std::vector<SpiceCase> Cases() {
  std::vector<SpiceCase> cases{
      TransformerCase("dyn11", VectorGroup::DYN11),
      TransformerCase("dyn1", VectorGroup::DYN1),
      TransformerCase("ynd11", VectorGroup::YND11),
      TransformerCase("ynd1", VectorGroup::YND1),
      TransformerCase("ynyn0", VectorGroup::YNYN0),
      GroundingCase("slg_solid", NeutralGrounding::SOLID),
      GroundingCase("slg_resistance", NeutralGrounding::RESISTANCE),
      GroundingCase("slg_isolated", NeutralGrounding::ISOLATED),
  };
  SpiceCase lowSide{
      "faults_along_and_low_side",
      WithTransformer(VectorGroup::DYN11),
      {{0.01,
        Fault(FaultType::PHASE_PHASE_GROUND, FaultLocation::ALONG_GRID, {false, true, true}, 0.2)},
       {0.02,
        Fault(FaultType::PHASE_PHASE, FaultLocation::LV_TERMINALS, {true, true, false}, 0.01)},
       {0.03, Fault(FaultType::THREE_PHASE, FaultLocation::CONNECTION, {true, true, true}, 1.0)}},
      {},
      VectorGroup::DYN11,
      true};
  cases.push_back(lowSide);
  SpiceCase step{"impedance_step",
                 GridNetworkData{},
                 {{0.01, Scaled(1.0)}, {0.02, Scaled(2.5)}, {0.03, Scaled(1.0)}},
                 {},
                 VectorGroup::DYN11};
  cases.push_back(step);
  SpiceCase distorted{"distorted_source",
                      WithTransformer(VectorGroup::YNYN0),
                      {{0.03, Healthy()}},
                      {},
                      VectorGroup::YNYN0};
  distorted.distortion.negativeSequence = 0.03;
  distorted.distortion.negativeAngle = 0.4;
  distorted.distortion.zeroSequence = 0.02;
  distorted.distortion.harmonics = {{5, 0.04, 0.3}, {7, 0.03, -1.0}, {3, 0.02, 0.0}};
  cases.push_back(distorted);
  return cases;
}

void PrintTo(const SpiceCase &c, std::ostream *out) { *out << c.name; }

class NetworkAgainstSpice : public testing::TestWithParam<SpiceCase> {};

TEST_P(NetworkAgainstSpice, AgreesAtEveryStep) {
  const SpiceCase &c = GetParam();
  const std::string folder = TemporaryFolder();
  const Recorded here = RunHere(c);
  const Deviation worst = Compare(c, here, folder);
  EXPECT_LT(worst.current, 1e-4) << c.name << ": worst " << worst.whereCurrent;
  EXPECT_LT(worst.voltage, kVoltageTolerance) << c.name << ": worst " << worst.whereVoltage;
  std::printf(
      "%s: largest deviation %.2e pu of rated current (%s), %.2e pu of rated voltage (%s)\n",
      c.name, worst.current, worst.whereCurrent.c_str(), worst.voltage, worst.whereVoltage.c_str());
  if (!HasFailure()) RemoveFolder(folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetworkAgainstSpice, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<SpiceCase> &info) {
                           return std::string(info.param.name);
                         });

// A netlist wired as Dyn1 against the network's Dyn11 (and the other way
// round for the delta on the low side) must disagree far beyond the
// tolerance, else the comparison could not see a wrong winding.
TEST(NetworkAgainstSpiceWrongWinding, FailsTheComparison) {
  for (const auto &[ours, wired] : {std::pair{VectorGroup::DYN11, VectorGroup::DYN1},
                                    std::pair{VectorGroup::YND1, VectorGroup::YND11}}) {
    SpiceCase c = TransformerCase("wrong_winding", ours);
    c.segments = {{0.01, Healthy()}};
    c.wiring = wired;
    const std::string folder = TemporaryFolder();
    const Deviation worst = Compare(c, RunHere(c), folder);
    EXPECT_GT(worst.current, 0.1) << "a wrong winding went unnoticed";
    EXPECT_GT(worst.voltage, 0.1) << "a wrong winding went unnoticed";
    RemoveFolder(folder);
  }
}

}  // namespace
}  // namespace tarvelo::sim

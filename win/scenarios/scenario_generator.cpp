// Writes open-loop input sequences that take the controller through all of
// its operation: start-up to connected operation, power steps, a voltage sag
// ridden through, and a protection trip. The grid voltages are given, the
// converter side follows the grid, and the converter currents are the ones
// the power commands ask for, so the controller sees a plausible plant.
// Protection trips on grid frequency: its voltage detectors need seconds.
//
// usage: scenario-generator NAME OUTPUT.bin   (NAME: full)
// Output: little-endian float64 records of 23 values (time, inputs 0..21).
//
// usage: scenario-generator parameters OUTPUT.bin
// Output: the 20 default parameters as little-endian float64, for hosts that
// cannot read the parameter table themselves (the C calling-convention host).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tarvelo/parameters.h"

namespace {

constexpr double kStep = 50e-6;               // s, host base step
constexpr double kPhaseAmplitude = 563.3826;  // V, 690 V line to line
constexpr double kRatedPower = 1725e3;        // W
constexpr double kVoltageScale = 2000.0;      // input units per V
constexpr double kCurrentScale = 50000.0;     // input units per A
constexpr double kDcLinkVoltage = 1100.0;     // V
constexpr double kRideThroughMode = 2.0;

struct Event {
  double time;           // s, from when the values hold
  double voltagePu;      // grid voltage, per unit of nominal
  double activePowerPu;  // command and delivered power
  double reactivePowerPu;
  double frequency;  // Hz
};

struct Scenario {
  const char *name;
  double duration;  // s
  std::vector<Event> events;
};

// The connect command rises near 2.6 s; the trip comes about 0.1 s after
// the frequency step and the converter disconnects.
const Scenario kScenarios[] = {
    {"full",
     6.0,  // s
     {{0.0, 1.0, 0.0, 0.0, 50.0},
      {3.3, 1.0, 0.5, 0.0, 50.0},  // active power step
      {3.8, 1.0, 0.5, 0.2, 50.0},  // reactive power step
      {4.2, 1.0, 0.8, 0.2, 50.0},  // second active power step
      {4.6, 0.5, 0.8, 0.2, 50.0},  // symmetric sag to half voltage, ridden through
      {4.9, 1.0, 0.8, 0.2, 50.0},
      {5.1, 1.3, 0.8, 0.2, 50.0},  // short over-voltage: high-voltage ride-through
      {5.3, 1.0, 0.8, 0.2, 50.0},
      {5.5, 1.0, 0.8, 0.2, 51.5}}},  // over-frequency held until protection trips
};

const Event &EventAt(const Scenario &scenario, double time) {
  const Event *current = &scenario.events.front();
  for (const Event &e : scenario.events) {
    if (e.time <= time) current = &e;
  }
  return *current;
}

// angle: the grid angle, advanced here step by step so that a change of
// frequency keeps the voltages continuous.
void AppendRecord(const Scenario &scenario, long step, double &angle, std::vector<double> &out) {
  const double time = step * kStep;
  const Event &e = EventAt(scenario, time);
  const double amplitude = kPhaseAmplitude * e.voltagePu;
  // Per phase: in phase with the voltage for active power, a quarter period
  // behind it for reactive power (P = 3/2 V I).
  const double activeCurrent = e.activePowerPu * kRatedPower / (1.5 * amplitude);
  const double reactiveCurrent = e.reactivePowerPu * kRatedPower / (1.5 * amplitude);
  double in[22] = {};
  for (int phase = 0; phase < 3; ++phase) {
    const double shifted = angle - phase * 2.0 * M_PI / 3.0;
    const double voltage = amplitude * std::sin(shifted) / kVoltageScale;
    in[phase] = voltage;
    in[6 + phase] = voltage;
    in[9 + phase] =
        (activeCurrent * std::sin(shifted) - reactiveCurrent * std::cos(shifted)) / kCurrentScale;
  }
  in[12] = kDcLinkVoltage / kVoltageScale;
  in[15] = e.activePowerPu * kRatedPower / 1000.0;    // kW
  in[16] = e.reactivePowerPu * kRatedPower / 1000.0;  // kvar
  in[17] = 1.0;                                       // run
  in[18] = e.activePowerPu;
  in[19] = e.reactivePowerPu;
  in[21] = kRideThroughMode;
  out.push_back(time);
  out.insert(out.end(), in, in + 22);
  angle = std::fmod(angle + 2.0 * M_PI * e.frequency * kStep, 2.0 * M_PI);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: scenario-generator NAME OUTPUT.bin (NAME: full, parameters)\n");
    return 2;
  }
  if (std::string(argv[1]) == "parameters") {
    const auto &values = tarvelo::kDefaultParameterVector;
    std::FILE *file = std::fopen(argv[2], "wb");
    if (file == nullptr ||
        std::fwrite(values.data(), sizeof(double), values.size(), file) != values.size() ||
        std::fclose(file) != 0) {
      std::fprintf(stderr, "scenario-generator: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  for (const Scenario &scenario : kScenarios) {
    if (scenario.name != std::string(argv[1])) continue;
    const long steps = std::lround(scenario.duration / kStep);
    std::vector<double> records;
    records.reserve(static_cast<size_t>(steps) * 23);
    double angle = 0.0;
    for (long k = 0; k < steps; ++k) AppendRecord(scenario, k, angle, records);
    std::FILE *file = std::fopen(argv[2], "wb");
    if (file == nullptr ||
        std::fwrite(records.data(), sizeof(double), records.size(), file) != records.size() ||
        std::fclose(file) != 0) {
      std::fprintf(stderr, "scenario-generator: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "scenario-generator: unknown scenario '%s'\n", argv[1]);
  return 2;
}

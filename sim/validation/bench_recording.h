// A recording made as a test bench would make it, from a simulator run:
// the voltage and current at the point of connection pass an anti-aliasing
// filter (two first-order low-passes in cascade), are sampled at a rate of
// their own (not a multiple of the 50 us step: the filtered waves are
// interpolated linearly between steps), get seeded Gaussian sensor noise,
// and are written as COMTRADE (1999, ASCII) with channels grid_voltage_a..c
// (V) and breaker_current_a..c (A). Run with the switching bridge, it is
// the shareable stand-in for a measurement that the average model is
// validated against.
#ifndef TARVELO_SIM_VALIDATION_BENCH_RECORDING_H
#define TARVELO_SIM_VALIDATION_BENCH_RECORDING_H

#include <cstdint>
#include <string>

#include "run/closed_loop.h"
#include "scenario/scenario.h"

namespace tarvelo::sim {

struct BenchRecordingSettings {
  double from = 7.5;             // s of the run: the record's first sample
  double to = 9.0;               // s of the run: its last
  double sampleRate = 6400.0;    // Hz
  double filterCutoff = 2000.0;  // Hz, of each of the two low-passes
  double voltageNoise = 0.002;   // standard deviation, pu of the nominal phase peak
  double currentNoise = 0.005;   // standard deviation, pu of the rated phase peak current
  std::uint64_t seed = 29;
};

// Runs `scenario` and writes <stem>.cfg and <stem>.dat. The trigger is the
// first grid event's start.
bool WriteBenchRecording(const Scenario &scenario, const ControllerEntryPoints &controller,
                         const BenchRecordingSettings &settings, const std::string &stem,
                         std::string *error);

}  // namespace tarvelo::sim

#endif

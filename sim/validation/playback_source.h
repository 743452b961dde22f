// A recorded three-phase voltage played into the plant as its grid source.
//
// The recording is resampled to the controller's 50 us steps by linear
// interpolation between its samples. Within a step the source stays what
// the plant's exact step maps need, a sinusoid at the nominal frequency:
// each step the source's complex amplitudes (alpha, beta, zero sequence) are
// set so that it passes through the resampled values at the step's start
// and end. So the source equals the resampled recording at every step
// instant, and a nominal-frequency wave is followed exactly in between.
//
// Before the recording starts the plant runs a lead-in, long enough for the
// controller to start and reach its set-points, on the recording's first
// nominal cycle repeated. Simulation time `leadIn` is the recording's first
// sample; its trigger is leadIn + recording.triggerTime.
#ifndef TARVELO_SIM_VALIDATION_PLAYBACK_SOURCE_H
#define TARVELO_SIM_VALIDATION_PLAYBACK_SOURCE_H

#include <array>
#include <string>
#include <vector>

#include "plant/plant.h"
#include "validation/recording.h"

namespace tarvelo::sim {

struct PlaybackSource {
  long leadSteps = 0;   // steps before the recording's first sample
  long cycleSteps = 0;  // steps of one nominal cycle, repeated in the lead-in
  double step = 0.0;    // s
  std::vector<std::array<double, 3>> samples;  // V, phase to star point, one per step
};

// `phases` are the names of the a, b and c phase voltage channels, in V.
// `leadIn` is rounded to whole steps.
bool BuildPlayback(const Recording &recording, const std::array<std::string, 3> &phases,
                   double leadIn, double nominalFrequency, double step, PlaybackSource *playback,
                   std::string *error);

// Seconds of simulation the playback covers: lead-in and recording.
double PlaybackDuration(const PlaybackSource &playback);

// The played-back voltage at the instant of step n.
std::array<double, 3> PlaybackVoltage(const PlaybackSource &playback, long n);

// Sets the plant's source for the step that starts at its present instant.
// The plant must have no grid events (they would set the source again).
void ApplyPlayback(const PlaybackSource &playback, Plant *plant);

}  // namespace tarvelo::sim

#endif

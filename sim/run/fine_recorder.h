// The fine record: the plant's waveforms at any interval down to the
// solver's own resolution, over a window around an event, sampled from the
// exact solution within each controller step. Steps outside the window
// cost nothing.
#ifndef TARVELO_SIM_RUN_FINE_RECORDER_H
#define TARVELO_SIM_RUN_FINE_RECORDER_H

#include <cstdio>
#include <string>
#include <vector>

#include "plant/plant.h"
#include "plant/step_samples.h"

namespace tarvelo::sim {

struct FineRecorder {
  std::FILE *file = nullptr;
  double from = 0.0;      // s
  double to = 0.0;        // s
  double interval = 0.0;  // s
  long next = 0;          // index of the next sample: from + next x interval
  std::vector<double> offsets;
  std::vector<StepSample> samples;
  std::string buffer;
};

// The columns of the fine record, with their units.
std::string FineRecordHeader();

bool OpenFineRecorder(FineRecorder *recorder, const std::string &path, double from, double to,
                      double interval, std::string *error);
// Samples the step the plant is about to take under `command`, where it
// meets the window.
void RecordFineStep(FineRecorder *recorder, Plant *plant, const PlantCommand &command, double step);
bool CloseFineRecorder(FineRecorder *recorder, std::string *error);

}  // namespace tarvelo::sim

#endif

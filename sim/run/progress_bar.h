// A one-line progress bar on standard error, drawn only when standard error
// is a terminal and the run is longer than a second of simulated time.
#ifndef TARVELO_SIM_RUN_PROGRESS_BAR_H
#define TARVELO_SIM_RUN_PROGRESS_BAR_H

#include <string>

namespace tarvelo::sim {

struct ProgressBar {
  bool enabled = false;
  double duration = 0.0;  // s simulated
  int drawn = -1;         // last percentage drawn
  std::string label;
};

void StartProgress(ProgressBar *bar, const std::string &label, double duration);
void UpdateProgress(ProgressBar *bar, double time);
void FinishProgress(ProgressBar *bar);

}  // namespace tarvelo::sim

#endif

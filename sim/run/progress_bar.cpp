#include "run/progress_bar.h"

#include <unistd.h>

#include <cstdio>

namespace tarvelo::sim {

void StartProgress(ProgressBar *bar, const std::string &label, double duration) {
  bar->enabled = duration > 1.0 && isatty(STDERR_FILENO) == 1;
  bar->duration = duration;
  bar->drawn = -1;
  bar->label = label;
}

void UpdateProgress(ProgressBar *bar, double time) {
  if (!bar->enabled) return;
  const int percent = static_cast<int>(100.0 * time / bar->duration);
  if (percent == bar->drawn) return;
  bar->drawn = percent;
  constexpr int kWidth = 30;
  char cells[kWidth + 1];
  for (int k = 0; k < kWidth; ++k) cells[k] = k < percent * kWidth / 100 ? '#' : '.';
  cells[kWidth] = '\0';
  std::fprintf(stderr, "\r%s [%s] %3d %% %.2f/%.2f s", bar->label.c_str(), cells, percent, time,
               bar->duration);
  std::fflush(stderr);
}

void FinishProgress(ProgressBar *bar) {
  if (!bar->enabled) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  bar->enabled = false;
}

}  // namespace tarvelo::sim

// Thins a run's signals for the report's charts: the window is cut into
// buckets and each keeps its smallest and largest sample of every signal,
// in the order they came, so a spike of one step still shows at any width.
#ifndef TARVELO_SIM_REPORT_SERIES_BUCKETS_H
#define TARVELO_SIM_REPORT_SERIES_BUCKETS_H

#include <string>
#include <vector>

namespace tarvelo::sim {

struct SeriesBuckets {
  double from = 0.0, to = 0.0;  // s
  int count = 0;                // buckets
  int signals = 0;
  // Per bucket and signal; NaN samples are left out (a gap in the chart).
  std::vector<double> low, high, lowTime, highTime;
  std::vector<int> samples;  // per bucket and signal
  std::vector<int> visits;   // per bucket: samples of any kind
};

void StartBuckets(SeriesBuckets *b, double from, double to, int count, int signals);
// values: one per signal (NaN: none at this step).
void AddSample(SeriesBuckets *b, double time, const double *values);

// {"time": [...], "<key>": [...], ...}: two points per visited bucket, at a
// quarter and three quarters of it; null where a signal had no sample.
std::string BucketsJson(const SeriesBuckets &b, const std::vector<std::string> &keys);

}  // namespace tarvelo::sim

#endif

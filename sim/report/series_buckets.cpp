#include "report/series_buckets.h"

#include <cmath>

#include "report/json_text.h"

namespace tarvelo::sim {

void StartBuckets(SeriesBuckets *b, double from, double to, int count, int signals) {
  *b = SeriesBuckets{};
  b->from = from;
  b->to = to > from ? to : from + 1e-3;
  b->count = count;
  b->signals = signals;
  const std::size_t n = static_cast<std::size_t>(count) * static_cast<std::size_t>(signals);
  b->low.assign(n, 0.0);
  b->high.assign(n, 0.0);
  b->lowTime.assign(n, 0.0);
  b->highTime.assign(n, 0.0);
  b->samples.assign(n, 0);
  b->visits.assign(static_cast<std::size_t>(count), 0);
}

void AddSample(SeriesBuckets *b, double time, const double *values) {
  if (time < b->from || time > b->to) return;
  int bucket = static_cast<int>((time - b->from) / (b->to - b->from) * b->count);
  if (bucket >= b->count) bucket = b->count - 1;
  ++b->visits[static_cast<std::size_t>(bucket)];
  for (int s = 0; s < b->signals; ++s) {
    const double v = values[s];
    if (std::isnan(v)) continue;
    const std::size_t at =
        static_cast<std::size_t>(bucket) * static_cast<std::size_t>(b->signals) + s;
    if (b->samples[at]++ == 0 || v < b->low[at]) {
      b->low[at] = v;
      b->lowTime[at] = time;
    }
    if (b->samples[at] == 1 || v > b->high[at]) {
      b->high[at] = v;
      b->highTime[at] = time;
    }
  }
}

std::string BucketsJson(const SeriesBuckets &b, const std::vector<std::string> &keys) {
  const double width = (b.to - b.from) / b.count;
  std::vector<double> time;
  std::vector<std::vector<double>> columns(static_cast<std::size_t>(b.signals));
  for (int k = 0; k < b.count; ++k) {
    if (b.visits[static_cast<std::size_t>(k)] == 0) continue;
    time.push_back(b.from + (k + 0.25) * width);
    time.push_back(b.from + (k + 0.75) * width);
    for (int s = 0; s < b.signals; ++s) {
      const std::size_t at = static_cast<std::size_t>(k) * static_cast<std::size_t>(b.signals) + s;
      auto &column = columns[static_cast<std::size_t>(s)];
      if (b.samples[at] == 0) {
        column.push_back(NAN);
        column.push_back(NAN);
      } else if (b.lowTime[at] <= b.highTime[at]) {
        column.push_back(b.low[at]);
        column.push_back(b.high[at]);
      } else {
        column.push_back(b.high[at]);
        column.push_back(b.low[at]);
      }
    }
  }
  std::string out = "{\"time\":" + JsonNumbers(time, 9);
  for (int s = 0; s < b.signals && s < static_cast<int>(keys.size()); ++s) {
    (out += ",") += JsonString(keys[static_cast<std::size_t>(s)]) + ":" +
                    JsonNumbers(columns[static_cast<std::size_t>(s)], 5);
  }
  return out + "}";
}

}  // namespace tarvelo::sim

#include "run/unplanned_behaviour.h"

#include <algorithm>

#include "run/oscillation.h"

namespace tarvelo::sim {
namespace {

using Sample = SummaryCollector::Sample;

constexpr double kStep = 50e-6;          // s, one controller step per sample
constexpr double kShortestSearch = 0.5;  // s

// The stretches outside the events: from kOscillationSettle after the
// converter first runs, leaving out each acting event and the
// kOscillationSettle after it.
std::vector<TimeSpan> QuietStretches(const Scenario &scenario, double runningTime) {
  std::vector<TimeSpan> quiet;
  if (runningTime == kNotSeen) return quiet;
  std::vector<TimeSpan> busy;
  for (const GridEvent &e : scenario.events) {
    if (e.start >= scenario.duration) continue;
    busy.push_back({e.start, EventEnd(e) + kOscillationSettle});
  }
  std::sort(busy.begin(), busy.end(),
            [](const TimeSpan &a, const TimeSpan &b) { return a.from < b.from; });
  double from = runningTime + kOscillationSettle;
  for (const TimeSpan &b : busy) {
    if (b.from > from) quiet.push_back({from, b.from});
    from = std::max(from, b.to);
  }
  if (scenario.duration > from) quiet.push_back({from, scenario.duration});
  return quiet;
}

// Means over each millisecond of the stretch.
template <typename Field>
std::vector<double> Series(const std::vector<Sample> &s, const TimeSpan &span, Field field) {
  const auto first = std::lower_bound(s.begin(), s.end(), span.from,
                                      [](const Sample &a, double t) { return a.time < t; });
  const long perSample = std::lround(kOscillationSampleTime / kStep);
  std::vector<double> series;
  double sum = 0.0;
  long count = 0;
  for (auto it = first; it != s.end() && it->time < span.to; ++it) {
    sum += field(*it);
    if (++count == perSample) {
      series.push_back(sum / static_cast<double>(count));
      sum = 0.0;
      count = 0;
    }
  }
  return series;
}

}  // namespace

std::vector<TimeSpan> RideThroughSpans(const std::vector<Sample> &samples) {
  std::vector<TimeSpan> spans;
  bool on = false;
  for (const Sample &x : samples) {
    if (x.rideThrough != 0 && !on) spans.push_back({x.time, x.time});
    if (x.rideThrough == 0 && on) spans.back().to = x.time;
    on = x.rideThrough != 0;
  }
  if (on) spans.back().to = samples.back().time + kStep;
  return spans;
}

bool InPlannedEvent(const Scenario &scenario, double time) {
  for (const GridEvent &e : scenario.events) {
    if (e.start >= scenario.duration) continue;
    if (time >= e.start && time < EventEnd(e) + kEventAftermath) return true;
  }
  return false;
}

void FindUnplannedBehaviour(const SummaryCollector &c, const Scenario &scenario, RunSummary *r) {
  for (const TimeSpan &span : r->rideThroughSpans) {
    if (!InPlannedEvent(scenario, span.from)) r->unplannedRideThrough.push_back(span);
  }
  double trip = r->firstFaultTime;
  if (r->firstBlockedWhileConnected != kNotSeen &&
      (trip == kNotSeen || r->firstBlockedWhileConnected < trip)) {
    trip = r->firstBlockedWhileConnected;
  }
  if (trip != kNotSeen && !InPlannedEvent(scenario, trip)) r->unplannedTripTime = trip;

  const double ratedKw = c.ratedPower * 1e-3;
  for (const TimeSpan &span : QuietStretches(scenario, r->runningTime)) {
    // Only where the moving mean fits around half a second or more.
    if (span.to - span.from < kOscillationMeanWindow + kShortestSearch) continue;
    r->quietStretches.push_back(
        {span.from + 0.5 * kOscillationMeanWindow, span.to - 0.5 * kOscillationMeanWindow});
    for (auto &found :
         FindOscillations(Series(c.samples, span, [](const Sample &x) { return x.voltagePosPu; }),
                          span.from, kVoltageOscillationFloor, "positive-sequence voltage")) {
      r->oscillations.push_back(found);
    }
    for (auto &found : FindOscillations(
             Series(c.samples, span, [&](const Sample &x) { return x.activePower / ratedKw; }),
             span.from, kPowerOscillationFloor, "active power")) {
      r->oscillations.push_back(found);
    }
  }
}

}  // namespace tarvelo::sim

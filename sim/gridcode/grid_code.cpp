#include "gridcode/grid_code.h"

#include <algorithm>

namespace tarvelo::sim {

const char *GridCodeStatusName(GridCodeStatus status) {
  switch (status) {
    case GridCodeStatus::PUBLISHED: return "published";
    case GridCodeStatus::EXAMPLE: return "example";
    case GridCodeStatus::TEMPLATE: return "template";
  }
  return "?";
}

const char *EnvelopeZoneName(EnvelopeZone zone) {
  switch (zone) {
    case EnvelopeZone::MUST_STAY_CONNECTED: return "must stay connected";
    case EnvelopeZone::MAY_TRIP: return "may trip";
    case EnvelopeZone::MUST_TRIP: return "must trip";
    case EnvelopeZone::NOT_COVERED: return "not covered";
  }
  return "?";
}

EnvelopeCurve ProfileCurve(const FaultRideThroughProfile &p) {
  return {{0.0, p.uRet},      {p.tClear, p.uRet}, {p.tClear, p.uClear},
          {p.tRec1, p.uRec1}, {p.tRec2, p.uRec1}, {p.tRec3, p.uRec2}};
}

double BoundaryOver(const EnvelopeCurve &curve, double duration, bool largest) {
  auto better = [&](double a, double b) { return largest ? std::max(a, b) : std::min(a, b); };
  // Durations come as differences of instants (5.15 s - 5.0 s is a little
  // more than 0.15 s): a corner within a nanosecond of the end is at it.
  const double beforeEnd = duration - 1e-9;
  double result = curve.front().value;
  for (std::size_t k = 0; k < curve.size(); ++k) {
    const EnvelopeCorner &a = curve[k];
    if (a.time >= beforeEnd) break;  // the deviation ends before this corner
    result = better(result, a.value);
    if (k + 1 == curve.size()) break;
    const EnvelopeCorner &b = curve[k + 1];
    if (b.time < beforeEnd) {
      result = better(result, b.value);
    } else if (b.time > a.time) {
      // The segment is cut at the deviation's end: its value there.
      const double at = std::min(duration, b.time);
      result = better(result, a.value + (b.value - a.value) * (at - a.time) / (b.time - a.time));
    }
  }
  return result;
}

EnvelopeZone ClassifyPoint(const Envelope &envelope, double nominal, double value,
                           double duration) {
  const bool dip = value < nominal;
  const EnvelopeCurve &ride = dip ? envelope.low : envelope.high;
  const EnvelopeCurve &trip = dip ? envelope.tripLow : envelope.tripHigh;
  if (!trip.empty()) {
    const double limit = BoundaryOver(trip, duration, dip);
    if (dip ? value < limit : value > limit) return EnvelopeZone::MUST_TRIP;
  }
  if (ride.empty()) return EnvelopeZone::NOT_COVERED;
  const double limit = BoundaryOver(ride, duration, dip);
  const bool inside = dip ? value >= limit : value <= limit;
  return inside ? EnvelopeZone::MUST_STAY_CONNECTED : EnvelopeZone::MAY_TRIP;
}

}  // namespace tarvelo::sim

#include "gridcode/grid_code.h"

#include <algorithm>

namespace tarvelo::sim {

const char *GridCodeStatusName(GridCodeStatus status) {
  switch (status) {
    case GridCodeStatus::kPublished: return "published";
    case GridCodeStatus::kExample: return "example";
    case GridCodeStatus::kTemplate: return "template";
  }
  return "?";
}

const char *EnvelopeZoneName(EnvelopeZone zone) {
  switch (zone) {
    case EnvelopeZone::kMustStayConnected: return "must stay connected";
    case EnvelopeZone::kMayTrip: return "may trip";
    case EnvelopeZone::kMustTrip: return "must trip";
    case EnvelopeZone::kNotCovered: return "not covered";
  }
  return "?";
}

EnvelopeCurve ProfileCurve(const FaultRideThroughProfile &p) {
  return {{0.0, p.u_ret},       {p.t_clear, p.u_ret}, {p.t_clear, p.u_clear},
          {p.t_rec1, p.u_rec1}, {p.t_rec2, p.u_rec1}, {p.t_rec3, p.u_rec2}};
}

double BoundaryOver(const EnvelopeCurve &curve, double duration, bool largest) {
  auto better = [&](double a, double b) { return largest ? std::max(a, b) : std::min(a, b); };
  // Durations come as differences of instants (5.15 s - 5.0 s is a little
  // more than 0.15 s): a corner within a nanosecond of the end is at it.
  const double before_end = duration - 1e-9;
  double result = curve.front().value;
  for (std::size_t k = 0; k < curve.size(); ++k) {
    const EnvelopeCorner &a = curve[k];
    if (a.time >= before_end) break;  // the deviation ends before this corner
    result = better(result, a.value);
    if (k + 1 == curve.size()) break;
    const EnvelopeCorner &b = curve[k + 1];
    if (b.time < before_end) {
      result = better(result, b.value);
    } else if (b.time > a.time) {
      // The segment is cut at the deviation's end: its value there.
      const double at = std::min(duration, b.time);
      result = better(result, a.value + (b.value - a.value) * (at - a.time) / (b.time - a.time));
    }
  }
  return result;
}

EnvelopeZone ClassifyPoint(const Envelope &envelope, double nominal, double value, double duration) {
  const bool dip = value < nominal;
  const EnvelopeCurve &ride = dip ? envelope.low : envelope.high;
  const EnvelopeCurve &trip = dip ? envelope.trip_low : envelope.trip_high;
  if (!trip.empty()) {
    const double limit = BoundaryOver(trip, duration, dip);
    if (dip ? value < limit : value > limit) return EnvelopeZone::kMustTrip;
  }
  if (ride.empty()) return EnvelopeZone::kNotCovered;
  const double limit = BoundaryOver(ride, duration, dip);
  const bool inside = dip ? value >= limit : value <= limit;
  return inside ? EnvelopeZone::kMustStayConnected : EnvelopeZone::kMayTrip;
}

}  // namespace tarvelo::sim

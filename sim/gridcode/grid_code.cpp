#include "gridcode/grid_code.h"

#include <algorithm>
#include <limits>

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

const char *ZoneKindKey(ZoneKind kind) {
  switch (kind) {
    case ZoneKind::CONTINUOUS: return "continuous";
    case ZoneKind::MANDATORY: return "mandatory";
    case ZoneKind::PERMISSIVE: return "permissive";
    case ZoneKind::MOMENTARY_CESSATION: return "momentary_cessation";
    case ZoneKind::NO_TRIP: return "no_trip";
    case ZoneKind::REMAIN_CONNECTED: return "remain_connected";
    case ZoneKind::MAY_TRIP: return "may_trip";
    case ZoneKind::MUST_TRIP: return "must_trip";
  }
  return "?";
}

const char *ZoneKindName(ZoneKind kind) {
  switch (kind) {
    case ZoneKind::CONTINUOUS: return "continuous operation";
    case ZoneKind::MANDATORY: return "mandatory operation";
    case ZoneKind::PERMISSIVE: return "permissive operation";
    case ZoneKind::MOMENTARY_CESSATION: return "momentary cessation";
    case ZoneKind::NO_TRIP: return "no-trip zone";
    case ZoneKind::REMAIN_CONNECTED: return "remain connected";
    case ZoneKind::MAY_TRIP: return "may trip";
    case ZoneKind::MUST_TRIP: return "must trip";
  }
  return "?";
}

bool IsRideThroughKind(ZoneKind kind) {
  return kind != ZoneKind::MAY_TRIP && kind != ZoneKind::MUST_TRIP;
}

const char *VoltageMeasureKey(VoltageMeasure measure) {
  switch (measure) {
    case VoltageMeasure::POSITIVE_SEQUENCE: return "positive_sequence";
    case VoltageMeasure::PHASE_TO_GROUND: return "phase_to_ground";
    case VoltageMeasure::PHASE_TO_PHASE: return "phase_to_phase";
  }
  return "?";
}

const char *VoltageMeasureName(VoltageMeasure measure) {
  switch (measure) {
    case VoltageMeasure::POSITIVE_SEQUENCE: return "positive-sequence voltage";
    case VoltageMeasure::PHASE_TO_GROUND:
      return "lowest (in a rise: highest) phase-to-ground voltage";
    case VoltageMeasure::PHASE_TO_PHASE:
      return "lowest (in a rise: highest) phase-to-phase voltage";
  }
  return "?";
}

EnvelopeCurve CurveFromZones(const std::vector<ZoneBand> &zones, double nominal, bool low,
                             bool trip) {
  std::vector<const ZoneBand *> side;
  for (const ZoneBand &b : zones) {
    const bool wanted = trip ? b.kind == ZoneKind::MUST_TRIP
                             : IsRideThroughKind(b.kind) && b.kind != ZoneKind::CONTINUOUS;
    const bool onSide = low ? b.to <= nominal : b.from >= nominal;
    if (wanted && onSide && b.time >= 0.0) side.push_back(&b);
  }
  if (side.empty()) return {};
  // Farthest from nominal first.
  std::sort(side.begin(), side.end(), [low](const ZoneBand *a, const ZoneBand *b) {
    return low ? a->from < b->from : a->to > b->to;
  });
  EnvelopeCurve curve;
  auto add = [&curve](double time, double value) {
    if (curve.empty() || curve.back().time != time || curve.back().value != value)
      curve.push_back({time, value});
  };
  double time = 0.0, near = 0.0;
  for (const ZoneBand *b : side) {
    const double atTo = b->timeAtTo >= 0.0 ? b->timeAtTo : b->time;
    const double far = low ? b->from : b->to;
    const double farTime = low ? b->time : atTo;
    const double nearTime = low ? atTo : b->time;
    near = low ? b->to : b->from;
    add(time, far);
    add(farTime, far);
    if (nearTime != farTime) add(nearTime, near);
    time = nearTime;
  }
  add(time, near);
  return curve;
}

double TimeCurveShutsOut(const EnvelopeCurve &curve, double value, bool low) {
  auto shut = [&](double boundary) { return low ? boundary > value : boundary < value; };
  for (std::size_t k = 0; k < curve.size(); ++k) {
    const EnvelopeCorner &a = curve[k];
    if (shut(a.value)) return a.time;
    if (k + 1 == curve.size()) break;
    const EnvelopeCorner &b = curve[k + 1];
    if (b.time > a.time && shut(b.value)) {
      // Crosses the value inside the segment.
      return a.time + (value - a.value) / (b.value - a.value) * (b.time - a.time);
    }
  }
  return std::numeric_limits<double>::infinity();
}

const ZoneBand *BandHolding(const Envelope &envelope, double nominal, double value,
                            bool rideThrough) {
  for (const ZoneBand &b : envelope.zones) {
    const bool kindFits = rideThrough ? IsRideThroughKind(b.kind) : b.kind == ZoneKind::MUST_TRIP;
    if (!kindFits) continue;
    const bool inside = value < nominal   ? b.from <= value && value < b.to
                        : value > nominal ? b.from < value && value <= b.to
                                          : b.from <= value && value <= b.to;
    if (inside) return &b;
  }
  return nullptr;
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

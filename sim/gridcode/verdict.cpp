#include "gridcode/verdict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvelo::sim {
namespace {

// Instants are differences of step times: a nanosecond is the same instant.
constexpr double kSameInstant = 1e-9;

std::string Seconds(double seconds) {
  char text[40];
  if (seconds < 1.0) {
    std::snprintf(text, sizeof text, "%.0f ms", seconds * 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.3g s", seconds);
  }
  return text;
}

std::string Value(bool frequency, double value) {
  char text[40];
  std::snprintf(text, sizeof text, frequency ? "%.2f Hz" : "%.3f pu", value);
  return text;
}

std::string At(double time) {
  char text[40];
  std::snprintf(text, sizeof text, "%.3f s", time);
  return text;
}

// The code's words for the band a point lies in.
std::string ZoneWords(const Envelope &envelope, double nominal, double value, EnvelopeZone region) {
  if (region == EnvelopeZone::MUST_TRIP) {
    const ZoneBand *band = BandHolding(envelope, nominal, value, false);
    return band != nullptr ? "must trip within " + Seconds(band->time) +
                                 (band->table.empty() ? "" : " (" + band->table + ")")
                           : "must trip";
  }
  if (region == EnvelopeZone::NOT_COVERED) return "not covered";
  const ZoneBand *band = BandHolding(envelope, nominal, value, true);
  if (band == nullptr) {
    return region == EnvelopeZone::MUST_STAY_CONNECTED ? "must stay connected" : "may trip";
  }
  std::string words = ZoneKindName(band->kind);
  if (band->time >= 0.0) {
    words += " for " + Seconds(band->time);
    if (band->timeAtTo >= 0.0 && band->timeAtTo != band->time)
      words += " to " + Seconds(band->timeAtTo);
  }
  if (!band->table.empty()) words += " (" + band->table + ")";
  if (region == EnvelopeZone::MAY_TRIP) words = "may trip (beyond " + words + ")";
  return words;
}

}  // namespace

const char *VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::COMPLIANT: return "compliant";
    case Verdict::NOT_COMPLIANT: return "not compliant";
    case Verdict::NOT_ASSESSABLE: return "not assessable";
    case Verdict::NOT_APPLICABLE: return "not applicable";
  }
  return "?";
}

PointVerdict JudgePoint(const GridCode &code, const MeasuredDeviation &d, double tripTime) {
  PointVerdict v;
  if (d.frequency && code.nominalFrequency != d.machineFrequency) {
    v.verdict = Verdict::NOT_APPLICABLE;
    char text[160];
    std::snprintf(text, sizeof text,
                  "the code's frequency zones are written for %g Hz; this machine runs at %g Hz",
                  code.nominalFrequency, d.machineFrequency);
    v.reason = text;
    return v;
  }
  const Envelope &envelope = d.frequency ? code.frequency : code.voltage;
  const double nominal = d.frequency ? code.nominalFrequency : 1.0;
  v.judged = d.positiveSequence;
  if (!d.frequency && code.voltageMeasure == VoltageMeasure::PHASE_TO_GROUND)
    v.judged = d.phaseToGround;
  if (!d.frequency && code.voltageMeasure == VoltageMeasure::PHASE_TO_PHASE)
    v.judged = d.phaseToPhase;
  if (!std::isfinite(v.judged)) {
    v.reason = std::string("the code judges the ") +
               (d.frequency ? "frequency" : VoltageMeasureName(code.voltageMeasure)) +
               ", which was not measured over this event";
    return v;
  }
  const bool low = v.judged < nominal;
  const EnvelopeCurve &ride = low ? envelope.low : envelope.high;
  const EnvelopeCurve &trip = low ? envelope.tripLow : envelope.tripHigh;
  v.region = ClassifyPoint(envelope, nominal, v.judged, d.duration);
  v.zone = ZoneWords(envelope, nominal, v.judged, v.region);
  if (ride.empty() && trip.empty()) {
    v.verdict = Verdict::NOT_APPLICABLE;
    v.reason = std::string("the code sets no zone ") + (low ? "below" : "above") + " nominal";
    return v;
  }
  // Until `rideUntil` the unit must stay connected; from `clearBy` on it
  // must have tripped (infinity: never).
  const double shutOut = ride.empty() ? 0.0 : TimeCurveShutsOut(ride, v.judged, low);
  const double clearBy = trip.empty() ? INFINITY : TimeCurveShutsOut(trip, v.judged, low);
  const bool mustTrip = clearBy < d.duration - kSameInstant;
  const bool wholeDeviation = shutOut >= d.duration - kSameInstant;
  const double rideUntil = std::min({shutOut, d.duration, clearBy});
  const bool tripped = tripTime >= 0.0;
  const std::string what = Value(d.frequency, v.judged) + " for " + Seconds(d.duration);
  std::vector<std::string> faults;
  if (rideUntil > 0.0 && tripped) {
    const bool early = wholeDeviation && !mustTrip ? tripTime <= d.end + kSameInstant
                                                   : tripTime < d.start + rideUntil - kSameInstant;
    if (early) {
      faults.push_back("tripped at " + At(tripTime) +
                       (tripTime < d.start ? ", before the deviation began" : "") +
                       ", inside the ride-through time (until " + At(d.start + rideUntil) + ")");
    }
  }
  if (mustTrip && !(tripped && tripTime <= d.start + clearBy + kSameInstant)) {
    faults.push_back((tripped ? "tripped only at " + At(tripTime) : std::string("never tripped")) +
                     "; must trip by " + At(d.start + clearBy) + " (" + Seconds(clearBy) +
                     " after the deviation began)");
  }
  if (!faults.empty()) {
    v.verdict = Verdict::NOT_COMPLIANT;
    v.reason = what + ": " + faults.front() + (faults.size() > 1 ? "; " + faults[1] : "");
    return v;
  }
  v.verdict = Verdict::COMPLIANT;
  if (mustTrip) {
    v.reason =
        what + ": tripped at " + At(tripTime) + ", by the clearing time " + At(d.start + clearBy);
  } else if (rideUntil > 0.0) {
    v.reason = what + ": connected from " + At(d.start) + " to " +
               At(wholeDeviation ? d.end : d.start + rideUntil) +
               (tripped ? " (trip at " + At(tripTime) + ")" : ", no trip");
  } else {
    v.reason = what + ": may trip here, the code asks nothing";
  }
  return v;
}

Verdict CombineVerdicts(const std::vector<Verdict> &verdicts) {
  for (Verdict worst : {Verdict::NOT_COMPLIANT, Verdict::NOT_ASSESSABLE, Verdict::COMPLIANT}) {
    if (std::find(verdicts.begin(), verdicts.end(), worst) != verdicts.end()) return worst;
  }
  return Verdict::NOT_APPLICABLE;
}

}  // namespace tarvelo::sim

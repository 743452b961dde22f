// A grid code as data (gridcodes/*.toml, documented in docs/gridcodes.md):
// its voltage-time and frequency-time ride-through envelopes and the
// performance criteria it sets, with where the values came from.
#ifndef TARVELO_SIM_GRIDCODE_GRID_CODE_H
#define TARVELO_SIM_GRIDCODE_GRID_CODE_H

#include <string>
#include <utility>
#include <vector>

namespace tarvelo::sim {

// One corner of an envelope curve: the time since the disturbance began and
// the boundary value there (pu of nominal voltage, or Hz). Between corners
// the boundary is linear in time; two corners at one time make a vertical
// step; beyond the last corner its value holds.
struct EnvelopeCorner {
  double time = 0.0;   // s
  double value = 0.0;  // pu or Hz
};
using EnvelopeCurve = std::vector<EnvelopeCorner>;

// The zones of one quantity. Between `low` and `high` the unit must stay
// connected (the no-trip or must-ride-through zone); outside them it may
// trip; below `trip_low` or above `trip_high` it must have tripped. An
// empty curve sets no boundary on its side.
struct Envelope {
  EnvelopeCurve low, high;
  EnvelopeCurve tripLow, tripHigh;
  bool Empty() const { return low.empty() && high.empty() && tripLow.empty() && tripHigh.empty(); }
};

// The fault-ride-through profile of the European network code, by its
// parameters (pu and s); it defines the voltage envelope's low curve.
struct FaultRideThroughProfile {
  double uRet = 0.0, uClear = 0.0, uRec1 = 0.0, uRec2 = 0.0;
  double tClear = 0.0, tRec1 = 0.0, tRec2 = 0.0, tRec3 = 0.0;
};

// How far the values can be trusted.
enum class GridCodeStatus {
  PUBLISHED,  // entered from the published tables
  EXAMPLE,    // an example set inside ranges the code leaves to national values
  TEMPLATE,   // no values entered yet: not usable for a check
};

struct GridCode {
  std::string name;  // file stem unless given; what --grid-code selects
  std::string title;
  std::string edition;  // the document and edition the values come from
  std::string source;   // where the values were taken from, and the caveat
  std::string origin;   // file path, or "built-in:NAME"
  GridCodeStatus status = GridCodeStatus::PUBLISHED;
  double nominalFrequency = 50.0;  // Hz
  std::vector<std::string> notes;
  bool hasProfile = false;
  FaultRideThroughProfile profile;
  Envelope voltage;    // pu
  Envelope frequency;  // Hz
  // Criteria keyed as in a scenario's [check] table (seconds and pu), by
  // key; a scenario's own value takes precedence.
  std::vector<std::pair<std::string, double>> criteria;
};

const char *GridCodeStatusName(GridCodeStatus status);

// The low curve a profile describes: (0, Uret), (tclear, Uret),
// (tclear, Uclear), (trec1, Urec1), (trec2, Urec1), (trec3, Urec2).
EnvelopeCurve ProfileCurve(const FaultRideThroughProfile &profile);

// Where a constant deviation to `value` lasting `duration` lies.
enum class EnvelopeZone {
  MUST_STAY_CONNECTED,  // inside the no-trip curves for its whole duration
  MAY_TRIP,             // outside them, not yet in a must-trip zone
  MUST_TRIP,            // beyond a trip curve before it ends
  NOT_COVERED,          // the envelope sets no curve on that side
};

const char *EnvelopeZoneName(EnvelopeZone zone);

// A dip (value below 1 pu or below nominal frequency) is held against the
// low curves, a rise against the high ones. The deviation covers the times
// [0, duration): a dip to 0.45 pu for exactly 320 ms against a curve that
// steps from 0.45 to 0.65 pu at 320 ms is inside.
EnvelopeZone ClassifyPoint(const Envelope &envelope, double nominal, double value, double duration);

// The largest (low curve) or smallest (high curve) boundary over [0, duration),
// corners within a nanosecond of `duration` taken as at it.
double BoundaryOver(const EnvelopeCurve &curve, double duration, bool largest);

}  // namespace tarvelo::sim

#endif

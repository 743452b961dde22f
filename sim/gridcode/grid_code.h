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

// What a code asks for in one band of values, in its own words.
enum class ZoneKind {
  CONTINUOUS,           // continuous operation
  MANDATORY,            // mandatory operation: stay connected and keep exchanging current
  PERMISSIVE,           // permissive operation: stay connected, current optional
  MOMENTARY_CESSATION,  // stay connected, cease to energise
  NO_TRIP,              // a no-trip zone (protection must not trip)
  REMAIN_CONNECTED,     // above a fault-ride-through profile: remain connected
  MAY_TRIP,             // ride-through not required
  MUST_TRIP,            // must have tripped within the band's clearing time
};

// The file's key ("permissive") and the words shown ("permissive operation").
const char *ZoneKindKey(ZoneKind kind);
const char *ZoneKindName(ZoneKind kind);
// Every kind but MAY_TRIP and MUST_TRIP asks the unit to stay connected.
bool IsRideThroughKind(ZoneKind kind);

// One band of a code's table. Below nominal it covers [from, to), above
// (from, to]; a continuous band may span nominal. `time` is the minimum
// ride-through time (a ride-through kind) or the clearing time (must trip);
// negative: none (continuous, may trip). A time that changes linearly
// across the band has `timeAtTo` too (`time` then holds at `from`).
struct ZoneBand {
  ZoneKind kind = ZoneKind::CONTINUOUS;
  double from = 0.0, to = 0.0;  // pu or Hz
  double time = -1.0;           // s
  double timeAtTo = -1.0;       // s, or negative: the same as `time`
  std::string table;            // where the code states it ("Table 15")
};

// The zones of one quantity. Between `low` and `high` the unit must stay
// connected (the no-trip or must-ride-through zone); outside them it may
// trip; below `trip_low` or above `trip_high` it must have tripped. An
// empty curve sets no boundary on its side. `zones` name the bands as the
// code does; where a file gives no curve for a side, the curve is built
// from them (CurveFromZones).
struct Envelope {
  EnvelopeCurve low, high;
  EnvelopeCurve tripLow, tripHigh;
  std::vector<ZoneBand> zones;
  bool Empty() const { return low.empty() && high.empty() && tripLow.empty() && tripHigh.empty(); }
};

// The curve of one side built from the bands: ride-through bands (`trip`
// false) or must-trip bands, below (`low`) or above nominal. Each band
// adds its corners, the band farthest from nominal first: (time so far,
// far edge), (its time, far edge), and for a sloped band (its time at the
// near edge, near edge). Empty if the side has no such band with a time.
EnvelopeCurve CurveFromZones(const std::vector<ZoneBand> &zones, double nominal, bool low,
                             bool trip);

// The voltage a code judges a point on.
enum class VoltageMeasure {
  POSITIVE_SEQUENCE,
  PHASE_TO_GROUND,  // the lowest phase in a dip, the highest in a rise (one-cycle RMS)
  PHASE_TO_PHASE,   // the lowest line voltage in a dip, the highest in a rise
};
const char *VoltageMeasureKey(VoltageMeasure measure);
const char *VoltageMeasureName(VoltageMeasure measure);

// The reactive current a code asks for during a voltage dip (for display
// and for the criteria it fills in). Negative numbers: not stated.
struct ReactiveCurrentRequirement {
  bool stated = false;
  double gainMin = -1.0, gainMax = -1.0, gainDefault = -1.0;  // pu current per pu voltage
  double deadBand = -1.0;                                     // pu voltage
  std::string reference;                                      // "pre_fault_average" or "nominal"
  bool negativeSequence = false;  // also a negative-sequence current in unbalanced faults
  double riseTime = -1.0;         // s
  double settlingTime = -1.0;     // s
  double tolerance = -1.0;        // pu current
  std::string table;
};

// Active power back after a voltage event.
struct ActivePowerRecoveryRequirement {
  bool stated = false;
  double level = -1.0;  // pu of the pre-fault active power
  double time = -1.0;   // s after the voltage has recovered
  std::string table;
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
  VoltageMeasure voltageMeasure = VoltageMeasure::POSITIVE_SEQUENCE;
  ReactiveCurrentRequirement reactiveCurrent;
  ActivePowerRecoveryRequirement activePowerRecovery;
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

// The first time since the deviation's start at which `curve` shuts out
// `value`: a low curve rises above it (`low`) or a high curve falls below
// it. Infinity if it never does; 0 if it does from the start.
double TimeCurveShutsOut(const EnvelopeCurve &curve, double value, bool low);

// The band of `kinds` (ride-through kinds, or must trip) holding `value`
// on its side of `nominal`, or null.
const ZoneBand *BandHolding(const Envelope &envelope, double nominal, double value,
                            bool rideThrough);

// The largest (low curve) or smallest (high curve) boundary over [0, duration),
// corners within a nanosecond of `duration` taken as at it.
double BoundaryOver(const EnvelopeCurve &curve, double duration, bool largest);

}  // namespace tarvelo::sim

#endif

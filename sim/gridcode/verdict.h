// One verdict per grid code: where a measured deviation lies in a code's
// zones and whether the unit did what the code asks there (stay connected
// through a ride-through zone, trip within a must-trip zone's clearing
// time), judged on the voltage the code names.
#ifndef TARVELO_SIM_GRIDCODE_VERDICT_H
#define TARVELO_SIM_GRIDCODE_VERDICT_H

#include <limits>
#include <string>
#include <vector>

#include "gridcode/grid_code.h"

namespace tarvelo::sim {

enum class Verdict {
  COMPLIANT,
  NOT_COMPLIANT,
  NOT_ASSESSABLE,  // the run gives nothing to judge on (the reason says why)
  NOT_APPLICABLE,  // the code says nothing about this point (a 60 Hz table, a 50 Hz machine)
};

const char *VerdictName(Verdict verdict);  // "compliant", "not compliant", ...

constexpr double kNotMeasured = std::numeric_limits<double>::quiet_NaN();

// One constant deviation as the meter at the connection saw it. A voltage
// deviation carries each measure the codes may name (NaN where not
// measured): the lowest over the event in a dip, the highest in a rise.
struct MeasuredDeviation {
  bool frequency = false;
  bool rise = false;                       // above nominal
  double positiveSequence = kNotMeasured;  // pu, or Hz for a frequency point
  double phaseToGround = kNotMeasured;     // pu of nominal phase voltage
  double phaseToPhase = kNotMeasured;      // pu of nominal line voltage
  double start = 0.0, end = 0.0;           // s, of the chain and of this event
  double duration = 0.0;                   // s, from `start`
  double machineFrequency = 50.0;          // Hz, nominal of the machine under test
};

struct PointVerdict {
  Verdict verdict = Verdict::NOT_ASSESSABLE;
  EnvelopeZone region = EnvelopeZone::NOT_COVERED;
  std::string zone;              // the code's words for where the point lies
  double judged = kNotMeasured;  // the value judged, pu or Hz
  std::string reason;            // one line: what was required and what happened
};

// `tripTime`: s, the measured protection trip, or negative if none came.
PointVerdict JudgePoint(const GridCode &code, const MeasuredDeviation &deviation, double tripTime);

// A code's verdict over many points: not compliant if any point is; else
// not assessable if any is; else compliant if any is; else not applicable.
Verdict CombineVerdicts(const std::vector<Verdict> &verdicts);

}  // namespace tarvelo::sim

#endif

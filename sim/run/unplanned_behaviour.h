// What the controller did that no grid event of the scenario explains:
// ride-through entered, a trip, a sustained oscillation of the voltage or the
// active power at the connection.
#ifndef TARVELO_SIM_RUN_UNPLANNED_BEHAVIOUR_H
#define TARVELO_SIM_RUN_UNPLANNED_BEHAVIOUR_H

#include <vector>

#include "run/run_summary.h"
#include "scenario/scenario.h"

namespace tarvelo::sim {

// Peaks below these are no oscillation: 1 % of nominal voltage and 2 % of
// rated power. Between their events the built-in scenarios' voltage stays
// within 0.0014 pu of its moving mean.
inline constexpr double kVoltageOscillationFloor = 0.01;  // pu
inline constexpr double kPowerOscillationFloor = 0.02;    // pu of rated power
// After the converter first runs and after each event: the search for
// oscillation starts this much later, s.
inline constexpr double kOscillationSettle = 1.0;

// The spans with OutputVector 6 raised, over the whole run.
std::vector<TimeSpan> RideThroughSpans(const std::vector<SummaryCollector::Sample> &samples);

// Whether `time` lies in an event of the scenario that acts (from its start
// to kEventAftermath after its end).
bool InPlannedEvent(const Scenario &scenario, double time);

// Fills the unplanned ride-through spans, the unplanned trip time, the
// stretches searched for oscillation and the oscillations found. Needs the
// summary's ride-through spans, running time and first trip.
void FindUnplannedBehaviour(const SummaryCollector &collector, const Scenario &scenario,
                            RunSummary *summary);

}  // namespace tarvelo::sim

#endif

// Set-points recorded with the measurement: channels of active and reactive
// power set-point in pu of the rated power become the scenario's host
// commands from the record's first sample on (simulation time lead-in + t).
// A new command is made where the value has moved by more than
// kSetpointResolution since the last, so that noise does not make one per
// sample.
#ifndef TARVELO_SIM_VALIDATION_RECORDED_SETPOINTS_H
#define TARVELO_SIM_VALIDATION_RECORDED_SETPOINTS_H

#include <string>

#include "scenario/scenario.h"
#include "validation/recording.h"

namespace tarvelo::sim {

inline constexpr double kSetpointResolution = 1e-3;  // pu

// `activeName` / `reactiveName` may be empty (that set-point stays the
// scenario's). The channels must be in "pu".
bool AddRecordedSetpoints(const Recording &recording, const std::string &activeName,
                          const std::string &reactiveName, double leadIn, Scenario *scenario,
                          std::string *error);

}  // namespace tarvelo::sim

#endif

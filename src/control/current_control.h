// Grid current control: gain schedule, the voltage support loop and the
// current loops with their feed-forward.
#ifndef TARVELO_CONTROL_CURRENT_CONTROL_H
#define TARVELO_CONTROL_CURRENT_CONTROL_H

#include <cstdint>

namespace tarvelo {

struct CurrentControlBlock;
struct MeasurementBlock;
struct RideThroughBlock;
struct PowerControlBlock;
struct ProcessWideValues;

inline constexpr double KI_RAMP_STEP = 2e-05;  // per call
inline constexpr int32_t SUPPORT_START_CALLS = 600;
inline constexpr int32_t SUPPORT_HOLD_CALLS = 15000;
inline constexpr int32_t SUPPORT_RELEASE_CALLS = 15;
inline constexpr double SUPPORT_SETTLE_BAND = 0.0;
inline constexpr double SUPPORT_RELEASE_BAND = 0.0;
inline constexpr double REACTIVE_FEEDFORWARD_GAIN = 0.09217999130487442;  // float
inline constexpr double kSqrt3Single = 1.7320507764816284;

// Also updates the support loop's settling in the process-wide values.
void RunCurrentControl(CurrentControlBlock &currentControl, const MeasurementBlock &measurement,
                       const RideThroughBlock &rideThrough, const PowerControlBlock &powerControl,
                       double activePowerDemand,  // kW, the host's command
                       ProcessWideValues &shared);

}  // namespace tarvelo

#endif

// Ride-through detection: per-unit sequence voltages, the low/high voltage
// latches and the delay timers that decide when ride-through is active.
#ifndef TARVELO_RIDETHROUGH_DETECTION_H
#define TARVELO_RIDETHROUGH_DETECTION_H

#include <cstdint>

namespace tarvelo {

struct DelayTimer;
struct RideThroughBlock;
struct SequencerBlock;
struct ProcessWideValues;

int32_t UpdateDelayTimer(DelayTimer &timer, double onCount, double offCount);
void UpdateCurrentLimit(RideThroughBlock &block);
// Records the kind of a new event in the process-wide values.
void DetectGridVoltage(RideThroughBlock &block, const SequencerBlock &sequencer,
                       ProcessWideValues &shared);

}  // namespace tarvelo

#endif

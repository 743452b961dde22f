// Ride-through current references: settings, the fault law, recovery, and
// the fast-task update that runs detection and references in turn.
#ifndef TARVELO_RIDETHROUGH_REFERENCES_H
#define TARVELO_RIDETHROUGH_REFERENCES_H

namespace tarvelo {

struct RideThroughBlock;
struct SequenceFilterBlock;
struct CurrentControlBlock;
struct PowerControlBlock;
struct SequencerBlock;
struct ProcessWideValues;

void InitRideThroughBlock(RideThroughBlock &block);
void RefreshRideThroughSettings(RideThroughBlock &block, const SequencerBlock &sequencer,
                                const CurrentControlBlock &currentControl);
void UpdateRideThrough(RideThroughBlock &block, const SequenceFilterBlock &sequenceFilter,
                       const CurrentControlBlock &currentControl,
                       const PowerControlBlock &powerControl, const SequencerBlock &sequencer,
                       ProcessWideValues &shared);
// Sets and clears the deep-sag latch of the process-wide values.
void UpdateRideThroughReferences(RideThroughBlock &block, ProcessWideValues &shared);

}  // namespace tarvelo

#endif

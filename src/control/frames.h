// Frame transforms of the measured sets, the sequence-based voltage
// reference, and the dispatch to voltage or current control.
#ifndef TARVELO_CONTROL_FRAMES_H
#define TARVELO_CONTROL_FRAMES_H

namespace tarvelo {

struct CurrentControlBlock;
struct MeasurementBlock;
struct PllBlock;
struct EnableFlags;
struct RideThroughBlock;
struct PowerControlBlock;
struct SequenceFilterBlock;
struct ProcessWideValues;

// Factor of the four filters of the synchronism check: 0.01249 in float.
inline constexpr double VOLTAGE_FILTER_GAIN = 0.012489999644458294;

void UpdateVoltageReference(const SequenceFilterBlock &sequenceFilter,
                            CurrentControlBlock &currentControl);
void UpdateConverterFrames(CurrentControlBlock &currentControl, const MeasurementBlock &measurement,
                           const PllBlock &pll, const EnableFlags &enableFlags,
                           const RideThroughBlock &rideThrough,
                           const PowerControlBlock &powerControl,
                           double activePowerDemand,  // kW, the host's command
                           ProcessWideValues &shared);
void UpdateGridFrame(CurrentControlBlock &currentControl, const MeasurementBlock &measurement,
                     const PllBlock &pll);

}  // namespace tarvelo

#endif

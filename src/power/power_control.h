// Power references and the active/reactive power loops that turn the host's
// power commands into current commands.
#ifndef TARVELO_POWER_POWER_CONTROL_H
#define TARVELO_POWER_POWER_CONTROL_H

#include "numeric/primitives.h"

namespace tarvelo {

struct EnableFlags;
struct DispatchBlock;
struct MeasurementBlock;
struct RideThroughBlock;

struct PowerControlBlock {
  double activePowerLimit;         // kW
  double ratedPower;               // W
  double activePowerRef;           // W, ramped
  double activePowerCommand;       // W, after the limit
  double reactivePowerCommand;     // var, after the limit
  double reactivePowerRef;         // var, ramped
  double powerRampRate;            // var per run; the active ramp moves half of it
  double activeCurrentLimit;       // A
  double reactiveCurrentLimit;     // A
  double activeCurrentCommand;     // A
  double reactiveCurrentCommand;   // A, negative for a positive reactive power
  double measuredActivePower;      // kW, from the host
  double measuredReactivePower;    // kvar, from the host
  PiController activePowerLoop;    // W
  PiController reactivePowerLoop;  // var
};

// Integrator and output of the active loop while current control is off.
inline constexpr double ACTIVE_PRESET = 1000.0;

void InitPowerControlBlock(PowerControlBlock &block);
void UpdatePowerControl(PowerControlBlock &block, const EnableFlags &enableFlags,
                        const DispatchBlock &dispatch, const MeasurementBlock &measurement,
                        const RideThroughBlock &rideThrough);
void UpdateActivePowerLoop(PowerControlBlock &block, const DispatchBlock &dispatch,
                           const MeasurementBlock &measurement,
                           const RideThroughBlock &rideThrough);
void UpdateReactivePowerLoop(PowerControlBlock &block, const DispatchBlock &dispatch,
                             const MeasurementBlock &measurement,
                             const RideThroughBlock &rideThrough);

}  // namespace tarvelo

#endif

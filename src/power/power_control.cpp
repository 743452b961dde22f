#include "power/power_control.h"

#include <algorithm>
#include <cmath>

#include "control/enable_flags.h"
#include "measure/measurement.h"
#include "power/dispatch.h"
#include "ridethrough/ride_through.h"

namespace tarvelo {
namespace {

void SetPowerLoop(PiController &pi, double kp, double ki) {
  pi.errorMax = 100000.0;
  pi.errorMin = -100000.0;
  pi.kp = kp;
  pi.ki = ki;
  pi.outputMax = 100000.0;
  pi.outputMin = -100000.0;
}

double LimitCommand(double command, double limit) {
  if (std::fabs(command) > limit) {
    return command > 0.0 ? limit : -limit;
  }
  return command;
}

// A mean line voltage of exactly 0 (a lost grid) makes the reciprocal
// infinite. A power of exactly 0 then asks for no current: 0 x infinity would
// be not a number, which the current loops would hold in their integrators
// for good. Any other power gives the same product as before.
double CurrentFromPower(double power, double inverseVoltage) {
  if (power == 0.0 && std::isinf(inverseVoltage)) return power;
  return power * inverseVoltage;
}

double Clamp(double value, double limit) {
  if (value > limit) return limit;
  if (value < -limit) return -limit;
  return value;
}

}  // namespace

void InitPowerControlBlock(PowerControlBlock &block) {
  block = PowerControlBlock{};
  block.activePowerLimit = 2070.0;
  block.ratedPower = 1725000.0;
  block.powerRampRate = 1725.0;
  block.activeCurrentLimit = 3125.0;
  block.reactiveCurrentLimit = 2625.0;
  SetPowerLoop(block.activePowerLoop, 0.05, 0.05);
  SetPowerLoop(block.reactivePowerLoop, 0.05, 0.05);
}

void UpdatePowerControl(PowerControlBlock &block, const EnableFlags &enableFlags,
                        const DispatchBlock &dispatch, const MeasurementBlock &measurement,
                        const RideThroughBlock &rideThrough) {
  if ((enableFlags.bits & CURRENT_CONTROL_ENABLE) != 0) {
    block.activePowerLimit = 2070.0;
    UpdateActivePowerLoop(block, dispatch, measurement, rideThrough);
    UpdateReactivePowerLoop(block, dispatch, measurement, rideThrough);
  } else {
    block.activePowerLoop.integrator = ACTIVE_PRESET;
    block.activePowerLoop.output = ACTIVE_PRESET;
    block.reactivePowerLoop.integrator = 0.0;
    block.reactivePowerLoop.output = 0.0;
    block.activeCurrentCommand = 0.0;
    block.reactiveCurrentCommand = 0.0;
  }
}

void UpdateActivePowerLoop(PowerControlBlock &block, const DispatchBlock &dispatch,
                           const MeasurementBlock &measurement,
                           const RideThroughBlock &rideThrough) {
  block.activePowerCommand =
      LimitCommand(dispatch.activePowerDemand * 1000.0, block.activePowerLimit * 1000.0);
  RateLimit(block.activePowerRef, block.activePowerCommand, block.powerRampRate * 0.5);
  // While the ride-through references are in force the loop is frozen.
  if (rideThrough.rideThroughMode == 0) {
    block.activePowerLoop.reference = block.activePowerRef;
    block.activePowerLoop.feedback = block.measuredActivePower * 1000.0;
    RunPiController(block.activePowerLoop);
  }
  block.activeCurrentCommand =
      Clamp(CurrentFromPower(block.activePowerLoop.output + block.activePowerRef,
                             measurement.inverseMeanLineVoltageRms),
            block.activeCurrentLimit);
}

void UpdateReactivePowerLoop(PowerControlBlock &block, const DispatchBlock &dispatch,
                             const MeasurementBlock &measurement,
                             const RideThroughBlock &rideThrough) {
  const double limit = std::min(block.activePowerLimit * 1000.0, block.ratedPower);
  block.reactivePowerCommand = LimitCommand(dispatch.reactivePowerDemand * 1000.0, limit);
  RateLimit(block.reactivePowerRef, block.reactivePowerCommand, block.powerRampRate);
  if (rideThrough.rideThroughMode == 0) {
    block.reactivePowerLoop.reference = block.reactivePowerRef;
    block.reactivePowerLoop.feedback = block.measuredReactivePower * 1000.0;
    RunPiController(block.reactivePowerLoop);
  }
  // A positive reactive power gives a negative reactive current.
  block.reactiveCurrentCommand =
      Clamp(-CurrentFromPower(block.reactivePowerLoop.output + block.reactivePowerRef,
                              measurement.inverseMeanLineVoltageRms),
            block.reactiveCurrentLimit);
}

}  // namespace tarvelo

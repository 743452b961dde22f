#include "power/power_control.h"

#include <algorithm>
#include <cmath>

#include "control/enable_flags.h"
#include "measure/measurement.h"
#include "power/dispatch.h"
#include "ridethrough/ride_through.h"

namespace tarvelo {
namespace {

// Dispatch demands and the measured powers are in kW; the loops work in W.
constexpr double kWattsPerKilowatt = 1000.0;
// The converter's active power limit, kW, restored at every run of the
// power task while the current control is enabled.
constexpr double kActivePowerLimit = 2070.0;
constexpr double kRatedPower = 1725000.0;         // W
constexpr double kPowerRampRate = 1725.0;         // var (W) per run of the power task
constexpr double kActiveRampShare = 0.5;          // the active ramp moves half the rate
constexpr double kActiveCurrentLimit = 3125.0;    // A
constexpr double kReactiveCurrentLimit = 2625.0;  // A
constexpr double kPowerLoopKp = 0.05;             // W of output per W of error
constexpr double kPowerLoopKi = 0.05;             // the same, per run
// Error and output limit of both power loops, W (var).
constexpr double kPowerLoopLimit = 100000.0;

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
  block.activePowerLimit = kActivePowerLimit;
  block.ratedPower = kRatedPower;
  block.powerRampRate = kPowerRampRate;
  block.activeCurrentLimit = kActiveCurrentLimit;
  block.reactiveCurrentLimit = kReactiveCurrentLimit;
  SetPiController(block.activePowerLoop, kPowerLoopLimit, kPowerLoopKp, kPowerLoopKi,
                  kPowerLoopLimit);
  SetPiController(block.reactivePowerLoop, kPowerLoopLimit, kPowerLoopKp, kPowerLoopKi,
                  kPowerLoopLimit);
}

void UpdatePowerControl(PowerControlBlock &block, const EnableFlags &enableFlags,
                        const DispatchBlock &dispatch, const MeasurementBlock &measurement,
                        const RideThroughBlock &rideThrough) {
  if ((enableFlags.bits & CURRENT_CONTROL_ENABLE) != 0) {
    block.activePowerLimit = kActivePowerLimit;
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
  block.activePowerCommand = LimitCommand(dispatch.activePowerDemand * kWattsPerKilowatt,
                                          block.activePowerLimit * kWattsPerKilowatt);
  RateLimit(block.activePowerRef, block.activePowerCommand, block.powerRampRate * kActiveRampShare);
  // While the ride-through references are in force the loop is frozen.
  if (rideThrough.rideThroughMode == 0) {
    block.activePowerLoop.reference = block.activePowerRef;
    block.activePowerLoop.feedback = block.measuredActivePower * kWattsPerKilowatt;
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
  const double limit = std::min(block.activePowerLimit * kWattsPerKilowatt, block.ratedPower);
  block.reactivePowerCommand =
      LimitCommand(dispatch.reactivePowerDemand * kWattsPerKilowatt, limit);
  RateLimit(block.reactivePowerRef, block.reactivePowerCommand, block.powerRampRate);
  if (rideThrough.rideThroughMode == 0) {
    block.reactivePowerLoop.reference = block.reactivePowerRef;
    block.reactivePowerLoop.feedback = block.measuredReactivePower * kWattsPerKilowatt;
    RunPiController(block.reactivePowerLoop);
  }
  // A positive reactive power gives a negative reactive current.
  block.reactiveCurrentCommand =
      Clamp(-CurrentFromPower(block.reactivePowerLoop.output + block.reactivePowerRef,
                              measurement.inverseMeanLineVoltageRms),
            block.reactiveCurrentLimit);
}

}  // namespace tarvelo

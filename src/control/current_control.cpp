#include "control/current_control.h"

#include <cmath>

#include "control/current_control_block.h"
#include "measure/measurement.h"
#include "numeric/conversions.h"
#include "power/power_control.h"
#include "ridethrough/ride_through.h"
#include "shared/process_wide_values.h"

namespace tarvelo {

namespace {

void ScheduleGains(CurrentControlBlock &cc, const RideThroughBlock &rt) {
  if (rt.rideThroughMode == 1) {
    cc.currentLoopD.kp = cc.faultKp;
    cc.currentLoopD.ki = cc.faultKi;
    cc.currentLoopQ.kp = cc.faultKp;
    cc.currentLoopQ.ki = cc.faultKi;
  } else {
    // The d-axis integral gain returns slowly; the others switch at once.
    RateLimit(cc.currentLoopD.ki, cc.dLoopKiNormal, KI_RAMP_STEP);
    cc.currentLoopD.kp = cc.dLoopKpNormal;
    cc.currentLoopQ.ki = cc.qLoopKiNormal;
    cc.currentLoopQ.kp = cc.qLoopKpNormal;
  }
}

void UpdateSupportSettling(CurrentControlBlock &cc, const RideThroughBlock &rt, double v,
                           ProcessWideValues &shared) {
  if (shared.previousRideThroughActive == 1 && rt.rideThroughActive == 0) {
    shared.supportSettledCount = 0;
    shared.supportUnsettledCount = 0;
    shared.supportHold = 0;
  }
  shared.previousRideThroughActive = rt.rideThroughActive;
  const double e = cc.voltageSupportSetpoint - v;
  cc.voltageSupportLoop.error = e;
  if (std::fabs(e) <= SUPPORT_SETTLE_BAND) {
    shared.supportUnsettledCount = 0;
    // Stops at its maximum instead of overflowing.
    if (shared.supportSettledCount < INT32_MAX) shared.supportSettledCount += 1;
    if (shared.supportSettledCount >= SUPPORT_HOLD_CALLS) shared.supportHold = 1;
  } else {
    shared.supportSettledCount = 0;
    if (std::fabs(e) > SUPPORT_RELEASE_BAND) {
      shared.supportUnsettledCount = WrappingIncrement(shared.supportUnsettledCount);
      if (shared.supportUnsettledCount >= SUPPORT_RELEASE_CALLS) shared.supportHold = 0;
    } else {
      shared.supportUnsettledCount = 0;
    }
  }
}

}  // namespace

void RunCurrentControl(CurrentControlBlock &cc, const MeasurementBlock &m,
                       const RideThroughBlock &rt, const PowerControlBlock &powerControl,
                       double activePowerDemand, ProcessWideValues &shared) {
  const double v = rt.posSeqVoltageD * rt.inverseRatedVoltage * INV_SQRT3_SINGLE;
  ScheduleGains(cc, rt);
  if (cc.currentControlCalls < 6000.5) {
    cc.currentControlCalls += 1;
  }
  UpdateSupportSettling(cc, rt, v, shared);
  if (cc.currentControlCalls >= SUPPORT_START_CALLS && shared.supportHold != 1 &&
      rt.rideThroughActive != 1) {
    cc.voltageSupportLoop.reference = cc.voltageSupportSetpoint;
    cc.voltageSupportLoop.feedback = v;
    RunPiController(cc.voltageSupportLoop);
  }
  if (rt.rideThroughActive == 1 && shared.lastEventLowVoltage == 1) {
    cc.voltageSupportLoop.integrator = 0.0;
    cc.voltageSupportLoop.output = 0.0;
  }

  if (rt.rideThroughMode == 1) {
    cc.activeCurrentDemand =
        activePowerDemand >= 0.0 ? rt.activeMagnitudeRef : -rt.activeMagnitudeRef;
  } else {
    cc.activeCurrentDemand = powerControl.activeCurrentCommand;
  }

  const double *current = cc.converterCurrentPark.dqZero;
  cc.currentLoopD.reference =
      rt.postFaultTimer.state == 1 ? rt.preFaultActive : cc.activeCurrentDemand;
  cc.currentLoopD.feedback = current[0];
  RunPiController(cc.currentLoopD);

  const double *reference = cc.referencePark.dqZero;
  // Both terms are a line voltage in the theta frame's d scale.
  cc.reactiveFeedForward =
      (rt.rideThroughMode == 1 ? reference[0] : m.meanLineVoltageRms * kSqrt3Single) *
      REACTIVE_FEEDFORWARD_GAIN;

  cc.currentLoopQ.reference = rt.reactiveRef;
  cc.currentLoopQ.feedback = current[1];
  RunPiController(cc.currentLoopQ);
  cc.currentLoopZero.reference = 0.0;
  cc.currentLoopZero.feedback = current[2];
  RunPiController(cc.currentLoopZero);

  // Feed-forward: 99.5 % sequence-based reference, 0.5 % measured grid
  // voltage of the previous call, scaled from line to phase.
  const double *grid = cc.gridVoltagePark.dqZero;
  const double X = cc.decouplingReactance;
  double *modulation = cc.modulationPark.dqZero;
  modulation[0] =
      (((1.0 - cc.gridFeedForwardWeightD) * grid[0] + reference[0] * cc.gridFeedForwardWeightD) *
           INV_SQRT3_SINGLE +
       (cc.currentLoopD.output - current[1] * X)) *
      m.inverseDcLinkVoltage;
  modulation[1] =
      (((1.0 - cc.gridFeedForwardWeightQ) * grid[1] + reference[1] * cc.gridFeedForwardWeightQ) *
           INV_SQRT3_SINGLE +
       (X * current[0] + cc.currentLoopQ.output)) *
      m.inverseDcLinkVoltage;
  modulation[2] = cc.currentLoopZero.output * m.inverseDcLinkVoltage;
}

}  // namespace tarvelo

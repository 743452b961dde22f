#include "ridethrough/references.h"

#include <algorithm>
#include <cmath>

#include "control/current_control_block.h"
#include "measure/sequence_filter.h"
#include "numeric/conversions.h"
#include "numeric/primitives.h"
#include "power/power_control.h"
#include "ridethrough/detection.h"
#include "ridethrough/ride_through.h"
#include "sequence/sequencer.h"
#include "shared/process_wide_values.h"

namespace tarvelo {

void InitRideThroughBlock(RideThroughBlock &b) {
  b = RideThroughBlock{};
  b.lvReactiveGain = 2.5;
  b.hvReactiveGain = 1.5;
  b.lvNegSeqWeight = 1.0;
  b.hvNegSeqWeight = 0.0;
  // Single-precision levels; creation replaces the first four with doubles.
  b.lvEntryLevel = 0.8299999833106995;
  b.lvHysteresis = 0.04000002145767212;
  b.hvEntryLevel = 1.1200000047683716;
  b.hvHysteresis = 0.0700000524520874;
  b.lvReferenceLevel = 0.8500000238418579;
  b.hvReferenceLevel = 1.100000023841858;
  b.minHoldCount = 300;
  b.lockoutCount = 3000;
  b.preFaultFilterGain = 0.0020922040566802025;
  b.boostLevel = 0.03999999910593033;
  b.boostDecayFactor = 0.5;
  b.reactiveRampRate = 500.0;
  b.activeRampRate = 800.0;
  b.reactiveRefGain = 1.0;
  b.recoveryDone = 1;
}

void RefreshRideThroughSettings(RideThroughBlock &b, const SequencerBlock &sequencer,
                                const CurrentControlBlock &currentControl) {
  b.inverseRatedVoltage = 0.0014492753623188406;  // 1/690
  b.reactiveCurrentCap = 3000.0;
  b.enabled =
      ((sequencer.commandBits & RIDE_THROUGH_ENABLE) != 0 && currentControl.controlMode == 0) ? 1
                                                                                              : 0;
  b.currentBase = 2500.0;
  // Derived from the constant base, not from the field.
  b.boostInitial = b.boostLevel * 2500.0;
  b.minReactiveCurrent = b.lvReactiveGain * 2500.0 * 0.019999999552965164;
  b.boostDecayStep = b.boostDecayFactor * b.boostInitial * 0.016666666666666666;
  b.reactiveRampStep = b.reactiveRampRate * 2500.0 * 0.06666666666666667;
  b.activeRampStep = b.activeRampRate * 2500.0 * 0.00033666666348775227;
}

void UpdateRideThrough(RideThroughBlock &b, const SequenceFilterBlock &sequenceFilter,
                       const CurrentControlBlock &cc, const PowerControlBlock &powerControl,
                       const SequencerBlock &sequencer, ProcessWideValues &shared) {
  const DecouplingCell &cell = sequenceFilter.rideThroughCell;
  b.posSeqVoltageD = cell.posSeqD;
  b.negSeqVoltageD = cell.negSeqD;
  b.negSeqVoltageQ = cell.negSeqQ;
  // The current control's values of the previous fast call.
  b.activeRefInUse = cc.currentLoopD.reference;
  b.reactiveRefInUse =
      cc.reactiveFeedForward + powerControl.reactiveCurrentCommand - cc.voltageSupportLoop.output;
  UpdateCurrentLimit(b);
  DetectGridVoltage(b, sequencer, shared);
  UpdateRideThroughReferences(b, shared);
  b.rideThroughMode = (b.normalMode == 0) ? 1 : 0;
  b.rideThroughActiveShown = b.rideThroughActive;
}

namespace {

void UpdateFaultReferences(RideThroughBlock &b, int32_t &deepSagLatch) {
  const double U = b.voltagePu;
  const double L = b.currentLimit;
  const double B = b.currentBase;
  const double Q0 = b.preFaultReactive;
  const bool lowVoltage = U < 1.0;
  b.recoveryDone = 0;
  b.normalMode = 0;
  b.recoveryCount = 0;

  const double headroom = lowVoltage ? L + Q0 : L - Q0;
  const double negSeqMagnitude = std::sqrt(b.negSeqDPu * b.negSeqDPu + b.negSeqQPu * b.negSeqQPu);
  double e;
  double f;
  if (lowVoltage) {
    e = b.lvReactiveGain * std::min(1.0, std::fabs(b.lvReferenceLevel - U));
    if (U < 0.1) {
      deepSagLatch = 1;
      f = 0.0;
    } else if (deepSagLatch == 1) {
      f = 0.0;
    } else {
      f = b.lvNegSeqWeight * negSeqMagnitude;
    }
  } else {
    e = b.hvReactiveGain * std::min(1.0, std::fabs(U - b.hvReferenceLevel));
    f = b.hvNegSeqWeight * negSeqMagnitude;
  }
  // e + f is 0 exactly at a branch's reference level with no negative
  // sequence to share: the share is then 0 instead of 0/0.
  const double weightSum = e + f;
  b.negSeqShare = (weightSum == 0.0) ? 0.0 : (1.0 / weightSum) * f * headroom;

  if (lowVoltage) {
    b.activeLimit = (U < 0.75) ? b.preFaultActiveMagnitude * U / 0.75 : b.preFaultActiveMagnitude;
  } else {
    b.activeLimit = b.preFaultActiveMagnitude * 0.6;
  }

  double iq;
  if (lowVoltage) {
    iq = (U - b.lvReferenceLevel) * b.lvReactiveGain * B + Q0;
    if (iq > -b.minReactiveCurrent) {
      iq = -b.minReactiveCurrent;
    } else if (iq < -b.reactiveCurrentCap) {
      iq = -b.reactiveCurrentCap;
    }
  } else {
    iq = (U - b.hvReferenceLevel) * b.hvReactiveGain * B + Q0;
    if (iq > b.reactiveCurrentCap) {
      iq = b.reactiveCurrentCap;
    } else if (iq < b.minReactiveCurrent) {
      iq = b.minReactiveCurrent;
    }
  }

  double r =
      lowVoltage ? b.reactiveRefGain * iq - b.boostOffset : b.boostOffset + b.reactiveRefGain * iq;
  if (r > L) {
    r = L;
  } else if (r < -L) {
    r = -L;
  }
  b.faultReactiveRef = b.reactiveRefGain * r;
  b.negSeqCurrentRef = -std::min(B * f, b.negSeqShare);

  RateLimit(b.reactiveRampState, b.faultReactiveRef, b.reactiveRampStep);
  b.reactiveRef = b.reactiveRampState;
  RateLimit(b.activeMagnitudeRef, b.activeLimit, b.activeRampStep);
  RateLimit(b.boostOffset, 0.0, b.boostDecayStep);
}

void UpdateNormalOrRecovery(RideThroughBlock &b, int32_t &deepSagLatch) {
  deepSagLatch = 0;
  if (b.recoveryDone == 0) {
    // Wraps like the hardware's addition if recovery never completes.
    b.recoveryCount = WrappingIncrement(b.recoveryCount);
    RateLimit(b.activeMagnitudeRef, b.preFaultActiveMagnitude, b.activeRampStep);
    if (std::fabs(b.activeMagnitudeRef - b.preFaultActiveMagnitude) < 0.004999999888241291 &&
        b.recoveryCount >= 120.5) {
      b.recoveryDone = 1;
      b.recoveryCount = 120;
    }
    RateLimit(b.reactiveRef, b.preFaultReactive, b.reactiveRampStep);
  } else {
    b.normalMode = 1;
    b.activeMagnitudeRef = std::fabs(b.activeRefInUse);
    b.recoveryCount = 0;
    RateLimit(b.reactiveRef, b.reactiveRefInUse, b.reactiveRampStep);
  }
  b.boostOffset = b.boostInitial;
  b.reactiveRampState = 0.0;
}

}  // namespace

void UpdateRideThroughReferences(RideThroughBlock &b, ProcessWideValues &shared) {
  if (b.enabled != 1) {
    b.activeMagnitudeRef = std::fabs(b.activeRefInUse);
    b.reactiveRef = b.reactiveRefInUse;
    b.preFaultActiveFiltered = 0.0;
    b.boostOffset = 0.0;
    b.recoveryDone = 1;
    b.recoveryCount = 0;
    b.normalMode = 1;
    b.reactiveRampState = 0.0;
    return;
  }
  const uint8_t active = b.rideThroughActive;
  if (active == 0) {
    LowPass(b.preFaultActiveFiltered, b.activeRefInUse, b.preFaultFilterGain);
    LowPass(b.preFaultReactiveFiltered, b.reactiveRefInUse, b.preFaultFilterGain);
  }
  if (b.wasActive == 0 && active == 1) {
    b.preFaultActive = b.preFaultActiveFiltered;
    b.preFaultActiveMagnitude = std::fabs(b.preFaultActiveFiltered);
    b.preFaultReactive = b.preFaultReactiveFiltered;
  }
  b.wasActive = active;
  if (active == 1) {
    UpdateFaultReferences(b, shared.deepSagLatch);
  } else {
    UpdateNormalOrRecovery(b, shared.deepSagLatch);
  }
}

}  // namespace tarvelo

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
namespace {

// The block's own settings are single-precision values widened to double.
constexpr double Single(double value) { return static_cast<float>(value); }

// Initial values the levels of ride_through.h replace at creation; the
// hysteresis values are differences of single-precision levels.
constexpr double kInitialLvHysteresis = 0.04000002145767212;  // pu
constexpr double kInitialHvEntryLevel = 1.12;                 // pu
constexpr double kInitialHvHysteresis = 0.0700000524520874;   // pu
constexpr double kInitialHvReferenceLevel = 1.1;              // pu; the parameter replaces it

constexpr double kInitialLvReactiveGain =
    2.5;                                 // pu current per pu voltage; the parameter's default
constexpr int32_t kMinHoldCalls = 300;   // fast-task calls a ride-through lasts at least
constexpr int32_t kLockoutCalls = 3000;  // fast-task calls before a new entry
// Pre-fault references follow through a low-pass of this gain per call.
constexpr double kPreFaultFilterGain = 0.0020922040566802025;
constexpr double kBoostLevel = 0.04;  // pu of the current base, at a fault's start
constexpr double kBoostDecayFactor =
    0.5;  // with kBoostDecayPerCall: the boost is gone in 120 calls
constexpr double kReactiveRampRate = 500.0;  // setting, scaled by kReactiveRampPerCall
constexpr double kActiveRampRate = 800.0;    // setting, scaled by kActiveRampPerCall

constexpr double kRatedLineVoltage = 690.0;     // V
constexpr double kCurrentBase = 2500.0;         // A, one pu of current
constexpr double kReactiveCurrentCap = 3000.0;  // A, the fault law's largest reactive current
// The fault law's smallest reactive current is the low-voltage gain's
// answer to this deviation (pu voltage, single precision).
constexpr double kMinReactiveDeviation = Single(0.02);
// Steps per fast-task call from the settings: the boost decays over 60
// calls at factor 1; the ramp rates are scaled as the design fixes them.
constexpr double kBoostDecayPerCall = 1.0 / 60.0;
constexpr double kReactiveRampPerCall = 1.0 / 15.0;
constexpr double kActiveRampPerCall = 0.00033666666348775227;

}  // namespace

void InitRideThroughBlock(RideThroughBlock &b) {
  b = RideThroughBlock{};
  b.lvReactiveGain = kInitialLvReactiveGain;
  b.hvReactiveGain = kHvReactiveGain;
  b.lvNegSeqWeight = 1.0;
  b.hvNegSeqWeight = 0.0;
  // Single-precision levels; creation replaces the first four with doubles.
  b.lvEntryLevel = Single(kLvEntryLevel);
  b.lvHysteresis = kInitialLvHysteresis;
  b.hvEntryLevel = Single(kInitialHvEntryLevel);
  b.hvHysteresis = kInitialHvHysteresis;
  b.lvReferenceLevel = Single(kLvReferenceLevel);
  b.hvReferenceLevel = Single(kInitialHvReferenceLevel);
  b.minHoldCount = kMinHoldCalls;
  b.lockoutCount = kLockoutCalls;
  b.preFaultFilterGain = kPreFaultFilterGain;
  b.boostLevel = Single(kBoostLevel);
  b.boostDecayFactor = kBoostDecayFactor;
  b.reactiveRampRate = kReactiveRampRate;
  b.activeRampRate = kActiveRampRate;
  b.reactiveRefGain = 1.0;
  b.recoveryDone = 1;
}

void RefreshRideThroughSettings(RideThroughBlock &b, const SequencerBlock &sequencer,
                                const CurrentControlBlock &currentControl) {
  b.inverseRatedVoltage = 1.0 / kRatedLineVoltage;
  b.reactiveCurrentCap = kReactiveCurrentCap;
  b.enabled =
      ((sequencer.commandBits & RIDE_THROUGH_ENABLE) != 0 && currentControl.controlMode == 0) ? 1
                                                                                              : 0;
  b.currentBase = kCurrentBase;
  // Derived from the constant base, not from the field.
  b.boostInitial = b.boostLevel * kCurrentBase;
  b.minReactiveCurrent = b.lvReactiveGain * kCurrentBase * kMinReactiveDeviation;
  b.boostDecayStep = b.boostDecayFactor * b.boostInitial * kBoostDecayPerCall;
  b.reactiveRampStep = b.reactiveRampRate * kCurrentBase * kReactiveRampPerCall;
  b.activeRampStep = b.activeRampRate * kCurrentBase * kActiveRampPerCall;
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

// Below this voltage (pu) the negative-sequence weight is latched to zero
// for the rest of the low-voltage fault (the deep-sag latch).
constexpr double kDeepSagLevel = 0.1;
// Below this voltage (pu) the active current limit falls in proportion.
constexpr double kActiveLimitKnee = 0.75;
// The share of the pre-fault active current kept during a high-voltage fault.
constexpr double kHvActiveShare = 0.6;
// Recovery ends once the active magnitude is within this band (A, single
// precision) of its pre-fault value and more than this many calls have
// passed (the count is compared as a double against 120.5).
constexpr double kRecoveredBand = Single(0.005);
constexpr int32_t kRecoveryCalls = 120;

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
    if (U < kDeepSagLevel) {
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
    b.activeLimit = (U < kActiveLimitKnee) ? b.preFaultActiveMagnitude * U / kActiveLimitKnee
                                           : b.preFaultActiveMagnitude;
  } else {
    b.activeLimit = b.preFaultActiveMagnitude * kHvActiveShare;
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
    if (std::fabs(b.activeMagnitudeRef - b.preFaultActiveMagnitude) < kRecoveredBand &&
        b.recoveryCount >= kRecoveryCalls + 0.5) {
      b.recoveryDone = 1;
      b.recoveryCount = kRecoveryCalls;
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

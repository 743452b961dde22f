/*
 * Scales the sequence voltages to per unit, latches low- and high-voltage conditions with
 * hysteresis, and combines them with delay timers into the ride-through active flag.
 * DetectGridVoltage drives a minimum-hold timer, a lock-out timer and a post-fault timer through
 * UpdateDelayTimer. previousActive carries the last call's flag so that the end of a fault can be
 * found.
 */
#include "ridethrough/detection.h"

#include <cstdint>

#include "numeric/primitives.h"
#include "ridethrough/ride_through.h"
#include "sequence/sequencer.h"
#include "shared/process_wide_values.h"

namespace tarvelo {

namespace {

// Stops at UINT32_MAX instead of wrapping to 0, so a long wait never restarts the count.
void SaturatingIncrement(uint32_t &count) {
  if (count != UINT32_MAX) count += 1;
}

// Counts are compared as signed 32-bit values widened to double.
double CountAsDouble(uint32_t count) { return static_cast<double>(static_cast<int32_t>(count)); }

double Clamp(double value, double low, double high) {
  if (value > high) return high;
  if (value < low) return low;
  return value;
}

}  // namespace

// The state changes only after onCount consecutive calls with input 1, or offCount with input 0. A
// call without that input resets the count, and an unknown state falls back to off.
int32_t UpdateDelayTimer(DelayTimer &timer, double onCount, double offCount) {
  if (timer.state == 0) {
    if (timer.input == 1) {
      SaturatingIncrement(timer.count);
      if (CountAsDouble(timer.count) >= onCount) {
        timer.state = 1;
        timer.count = 0;
      }
    } else {
      timer.count = 0;
    }
  } else if (timer.state == 1) {
    if (timer.input == 0) {
      SaturatingIncrement(timer.count);
      if (CountAsDouble(timer.count) >= offCount) {
        timer.state = 0;
        timer.count = 0;
      }
    } else {
      timer.count = 0;
    }
  } else {
    timer.state = 0;
    timer.count = 0;
  }
  return timer.state;
}

void UpdateCurrentLimit(RideThroughBlock &block) {
  block.currentLimit = block.currentBase * 1.149999976158142;  // 1.15 in float
}

void DetectGridVoltage(RideThroughBlock &b, const SequencerBlock &sequencer,
                       ProcessWideValues &shared) {
  b.voltagePu = b.posSeqVoltageD * b.inverseRatedVoltage * INV_SQRT3_SINGLE;
  if (b.voltagePu > 1.5) {
    b.voltagePu = 1.5;
  } else if (b.voltagePu < 0.0) {
    b.voltagePu = 0.0;
  }
  b.negSeqDPu = Clamp(b.negSeqVoltageD * b.inverseRatedVoltage * INV_SQRT3_SINGLE, -1.0, 1.0);
  b.negSeqQPu = Clamp(b.negSeqVoltageQ * b.inverseRatedVoltage * INV_SQRT3_SINGLE, -1.0, 1.0);

  // Only the active flag and the hold timer are cleared here; the latches and the other two timers
  // keep their values.
  if (b.enabled != 1 || sequencer.state != STATE_RUNNING) {
    b.rideThroughActive = 0;
    b.minHoldTimer.state = 0;
    b.minHoldTimer.count = 0;
    return;
  }

  if (b.voltagePu < b.lvEntryLevel) {
    b.lvLatch = 1;
    // The event kind is recorded only at an entry from inactive, so a later swell inside a sag
    // keeps it low.
    if (b.rideThroughActive == 0) shared.lastEventLowVoltage = 1;
  } else if (b.voltagePu > b.lvEntryLevel + b.lvHysteresis) {
    b.lvLatch = 0;
  }
  b.lvFlag = (b.lvLatch == 1) ? 1 : 0;

  if (b.voltagePu > b.hvEntryLevel) {
    b.hvLatch = 1;
    if (b.rideThroughActive == 0) shared.lastEventLowVoltage = 0;
  } else if (b.voltagePu < b.hvEntryLevel - b.hvHysteresis) {
    b.hvLatch = 0;
  }
  b.hvFlag = (b.hvLatch == 1) ? 1 : 0;

  const bool voltageAbnormal = b.lvFlag != 0 || b.hvFlag != 0;
  // With onCount 0 the timer switches on at the first abnormal call. It then needs minHoldCount
  // calls of input 0 to switch off.
  b.minHoldTimer.input = (voltageAbnormal && b.previousActive == 0) ? 1 : 0;
  UpdateDelayTimer(b.minHoldTimer, 0.0, static_cast<double>(b.minHoldCount));

  // The lock-out state is the one the previous call left.
  b.rideThroughActive =
      ((voltageAbnormal || b.minHoldTimer.state == 1) && b.lockoutTimer.state == 0) ? 1 : 0;

  // justEnded is 1 for exactly one call. With onCount 1 both timers switch on at that call, and
  // the lock-out timer blocks a new entry for lockoutCount calls.
  const int32_t justEnded = (b.rideThroughActive == 0 && b.previousActive == 1) ? 1 : 0;
  b.lockoutTimer.input = justEnded;
  UpdateDelayTimer(b.lockoutTimer, 1.0, static_cast<double>(b.lockoutCount));
  b.postFaultTimer.input = justEnded;
  UpdateDelayTimer(b.postFaultTimer, 1.0, POST_FAULT_COUNT);

  b.previousActive = b.rideThroughActive;
}

}  // namespace tarvelo

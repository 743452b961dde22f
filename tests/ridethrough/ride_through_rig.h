// Ride-through on the blocks of a freshly created controller: settings
// refreshed with ride-through allowed, main state 8, and the per-unit
// voltages of each call turned into the sequence filter's scaling.
#ifndef TARVELO_TESTS_RIDETHROUGH_RIDE_THROUGH_RIG_H
#define TARVELO_TESTS_RIDETHROUGH_RIDE_THROUGH_RIG_H

#include <cmath>

#include "frame/controller.h"
#include "ridethrough/references.h"
#include "shared/process_wide_values.h"
#include "support/in_process_controller.h"

namespace tarvelo::testing {

// A sequence-filter d value whose per-unit voltage is exactly pu when one
// exists next to the quotient (the edge cases need exact levels).
inline double SequenceVoltageForPu(double pu) {
  const double inverseRated = 0.0014492753623188406;
  const double scale = inverseRated * 0.5773502588272095;
  const double start = pu / scale;
  double up = start, down = start;
  for (int i = 0; i < 512; ++i) {
    if (up * inverseRated * 0.5773502588272095 == pu) return up;
    if (down * inverseRated * 0.5773502588272095 == pu) return down;
    up = std::nextafter(up, INFINITY);
    down = std::nextafter(down, -INFINITY);
  }
  return start;
}

struct RideThroughRig {
  InProcessController controller;
  RideThroughBlock &block;
  SequencerBlock &sequencer;
  CurrentControlBlock &currentControl;
  PowerControlBlock &power;
  SequenceFilterBlock &sequenceFilter;
  int calls = 0;  // fast calls made through Call(), 1 for the first

  explicit RideThroughRig(bool allowed = true)
      : block(*controller->rideThrough),
        sequencer(*controller->sequencer),
        currentControl(*controller->currentControl),
        power(*controller->powerControl),
        sequenceFilter(*controller->sequenceFilter) {
    // Process-wide values at their load state.
    processWideValues.lastEventLowVoltage = 1;
    processWideValues.deepSagLatch = 0;
    sequencer.state = 8;
    sequencer.nextState = 8;
    if (allowed) sequencer.commandBits |= RIDE_THROUGH_ENABLE;
    currentControl.controlMode = 0;
    RefreshRideThroughSettings(block, sequencer, currentControl);
  }

  // One fast-task ride-through update with the given per-unit positive
  // sequence and negative-sequence components.
  void Call(double pu, double negativeDPu = 0.0, double negativeQPu = 0.0) {
    sequenceFilter.rideThroughCell.posSeqD = SequenceVoltageForPu(pu);
    sequenceFilter.rideThroughCell.negSeqD = SequenceVoltageForPu(negativeDPu);
    sequenceFilter.rideThroughCell.negSeqQ = SequenceVoltageForPu(negativeQPu);
    UpdateRideThrough(block, sequenceFilter, currentControl, power, sequencer, processWideValues);
    ++calls;
  }
  void Call(int count, double pu) {
    for (int i = 0; i < count; ++i) Call(pu);
  }
  bool Active() const { return block.rideThroughActive == 1; }
};

}  // namespace tarvelo::testing

#endif

// Protection blocks at their initial values, with helpers that run the
// slow-task checks a number of times.
#ifndef TARVELO_TESTS_PROTECTION_PROTECTION_RIG_H
#define TARVELO_TESTS_PROTECTION_PROTECTION_RIG_H

#include "frame/controller.h"

namespace tarvelo::testing {

struct ProtectionRig {
  ProtectionBlock block{};
  CurrentControlBlock currentControl{};
  RideThroughBlock rideThrough{};
  PllBlock pll{};
  DispatchBlock dispatch{};
  SequencerBlock sequencer{};

  ProtectionRig() {
    InitProtectionBlock(block);
    InitCurrentControlBlock(currentControl);
    InitSequencerBlock(sequencer);
  }
  void Voltage(int calls, double pu) {
    rideThrough.voltagePu = pu;
    for (int i = 0; i < calls; ++i) CheckVoltageLimits(block, currentControl, rideThrough);
  }
  void Frequency(int calls, double hz) {
    pll.frequency = hz;
    for (int i = 0; i < calls; ++i)
      CheckFrequencyLimits(block, currentControl, pll, dispatch.activePowerDemand);
  }
  uint32_t RawBits() const { return block.rawFaultWord[0]; }
};

}  // namespace tarvelo::testing

#endif

// The slow task's sequence work on its own: the main state machine, the
// auxiliary sequence, the connect command and the synchronism check, called
// in the scheduler's order, with the filtered voltages under the test's
// control.
#ifndef TARVELO_TESTS_SEQUENCE_SLOW_TICK_RIG_H
#define TARVELO_TESTS_SEQUENCE_SLOW_TICK_RIG_H

#include "frame/controller.h"

namespace tarvelo::testing {

struct SlowTickRig {
  SequencerBlock sequencer{};
  AuxSequenceBlock aux{};
  CurrentControlBlock currentControl{};
  int tick = 0;  // number of the last slow tick, 1 for the first

  SlowTickRig() {
    InitSequencerBlock(sequencer);
    InitAuxSequenceBlock(aux);
    InitCurrentControlBlock(currentControl);
    SetVoltageMismatch(0.0, 0.0);
  }

  // Grid voltage d/q at 1000/0; the converter side off by the given amounts.
  void SetVoltageMismatch(double dDifference, double qDifference) {
    currentControl.gridVoltageDFiltered = 1000.0;
    currentControl.gridVoltageQFiltered = 0.0;
    currentControl.converterVoltageDFiltered = 1000.0 + dDifference;
    currentControl.converterVoltageQFiltered = qDifference;
  }

  void SetRunCommand(bool on) {
    if (on) {
      sequencer.commandBits |= RUN_COMMAND;
    } else {
      sequencer.commandBits &= static_cast<uint8_t>(~RUN_COMMAND);
    }
  }

  void Tick() {
    ++tick;
    UpdateMainSequence(sequencer, aux);
    UpdateAuxSequence(aux, sequencer);
    UpdateConnectCommand(aux);
    CheckSynchronism(aux, currentControl, sequencer);
  }

  void TickUntil(int lastTick) {
    while (tick < lastTick) Tick();
  }

  bool ConnectCommand() const { return (aux.statusWord & CONNECT_COMMAND) != 0; }
};

}  // namespace tarvelo::testing

#endif

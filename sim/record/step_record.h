// Everything known about one controller step: the plant's instruments, the
// host commands, the InputVector the controller read and the OutputVector it
// wrote, and the operating state inferred from the outputs.
#ifndef TARVELO_SIM_RECORD_STEP_RECORD_H
#define TARVELO_SIM_RECORD_STEP_RECORD_H

#include <array>

#include "plant/plant.h"
#include "plant/poc_meter.h"
#include "record/host_commands.h"

namespace tarvelo::sim {

struct StepRecord {
  double time = 0.0;  // s, passed to StepTarveloDLL
  PlantSignals plant{};
  HostCommands commands;
  std::array<double, 22> inputs{};
  std::array<double, 22> outputs{};
  int state = 0;  // inferred, see state_inference.h
  // The meter at the point of connection (voltage there, breaker current).
  PocQuantities poc;
  // The controller's current frame minus the grid source's positive-sequence
  // angle (from a meter of its own), rad, unwrapped over
  // the run; frame_observed on the steps it is read (frame_observer.h),
  // else the last reading is held.
  double frameOffset = 0.0;
  bool frameObserved = false;
};

}  // namespace tarvelo::sim

#endif

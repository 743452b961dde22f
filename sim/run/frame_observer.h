// The angle of the controller's current frame, seen from outside: the
// controller outputs the d and q components of the converter current in its
// own frame (OutputVector 13 and 21), and the plant knows that current in
// the stationary frame, so the frame's angle is the difference of the two
// vectors' angles. Held against the angle of the grid source's positive
// sequence, it shows whether the phase-locked loop stays with the grid or
// slips a pole (the difference passes half a turn).
#ifndef TARVELO_SIM_RUN_FRAME_OBSERVER_H
#define TARVELO_SIM_RUN_FRAME_OBSERVER_H

#include <array>

#include "plant/poc_meter.h"
#include "plant/three_phase.h"

namespace tarvelo::sim {

// Smallest current, in the controller's dq amperes, at which the frame is
// read: 10 % of the 2500 A base.
inline constexpr double kFrameObservableCurrent = 250.0;

struct FrameObserver {
  bool seen = false;
  double offset = 0.0;  // rad, frame angle minus grid source angle, unwrapped over the run
};

// `step` is the step index since Init: the current loops' feedbacks are
// written on the fast task's steps (index 3 modulo 6) from that step's
// inputs, and only in grid current control (inferred state 8). `source` is
// a meter fed with the grid source's voltages. Returns true when the frame
// was read on this step; observer->offset then holds it.
bool ObserveFrame(FrameObserver *observer, long step, int state,
                  const std::array<double, 22> &outputs, const Phases &converterCurrent,
                  const PocMeter &source);

}  // namespace tarvelo::sim

#endif

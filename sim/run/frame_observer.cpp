#include "run/frame_observer.h"

#include <cmath>

namespace tarvelo::sim {

bool ObserveFrame(FrameObserver *observer, long step, int state,
                  const std::array<double, 22> &outputs, const Phases &converterCurrent,
                  const PocMeter &source) {
  constexpr double kTwoPi = 6.283185307179586;
  if (step % 6 != 3 || state != 8) return false;
  const double d = outputs[13];
  const double q = outputs[21];
  if (std::hypot(d, q) < kFrameObservableCurrent) return false;
  // The controller's Park transform gives q - j d = (alpha + j beta) e^(-j theta).
  const AlphaBeta i = ToAlphaBeta(converterCurrent);
  const double theta = std::atan2(i.beta, i.alpha) - std::atan2(-d, q);
  const double offset = std::remainder(theta - PositiveSequenceAngle(source), kTwoPi);
  // Unwrapped by the shortest turn from the last reading.
  observer->offset = observer->seen
                         ? observer->offset + std::remainder(offset - observer->offset, kTwoPi)
                         : offset;
  observer->seen = true;
  return true;
}

}  // namespace tarvelo::sim

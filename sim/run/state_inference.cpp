#include "run/state_inference.h"

namespace tarvelo::sim {

int InferState(StateInference *s, const std::array<double, 22> &out, bool bridgeBlocked) {
  const bool connect = out[3] != 0.0;
  if (connect && !s->connected) {
    s->dFeedbackAtConnect = out[13];
    s->qFeedbackAtConnect = out[21];
    s->running = false;
  }
  s->connected = connect;
  if (!connect) s->running = false;
  if (connect && (out[13] != s->dFeedbackAtConnect || out[21] != s->qFeedbackAtConnect)) {
    s->running = true;
  }
  if (out[10] != 0.0) return 9;
  // Pulses blocked while the breaker is commanded closed: the protection has
  // acted even where the mode masks its fault bits (ride-through off).
  if (connect && bridgeBlocked) return 9;
  if (connect) return s->running ? 8 : 7;
  return bridgeBlocked ? 0 : 6;
}

}  // namespace tarvelo::sim

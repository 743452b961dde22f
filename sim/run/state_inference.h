// The controller does not output its operating state; this infers one from
// what it does output:
//   9  any_fault (OutputVector 10) is set, or the bridge is blocked while
//      the connect command is raised (a trip the mode keeps out of the
//      fault word);
//   8  connect command (element 3) raised and the current loops have run
//      since (their feedbacks, elements 13 and 21, are written only by grid
//      current control);
//   7  connect command raised, current loops not yet run;
//   6  no connect command, bridge modulating (voltage control);
//   0  otherwise: idle, start-up, or blocked.
#ifndef TARVELO_SIM_RUN_STATE_INFERENCE_H
#define TARVELO_SIM_RUN_STATE_INFERENCE_H

#include <array>

namespace tarvelo::sim {

struct StateInference {
  bool connected = false;
  bool running = false;
  double dFeedbackAtConnect = 0.0;
  double qFeedbackAtConnect = 0.0;
};

int InferState(StateInference *inference, const std::array<double, 22> &outputs,
               bool bridgeBlocked);

}  // namespace tarvelo::sim

#endif

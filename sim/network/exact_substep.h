// The exact solution of x' = A x + B u over one sub-step of h seconds with
// every input moving linearly from its value at the start to its value at
// the end (a held input has both the same): x(h) = transition x(0) +
// fromStart u(0) + fromEnd u(h).
#ifndef TARVELO_SIM_NETWORK_EXACT_SUBSTEP_H
#define TARVELO_SIM_NETWORK_EXACT_SUBSTEP_H

#include <vector>

#include "dense_matrix.h"
#include "linear_circuit.h"

namespace tarvelo::sim {

struct SubstepMap {
  DenseMatrix transition, fromStart, fromEnd;
};

SubstepMap DiscretiseSubstep(const StateEquations &equations, double h);

// `state` becomes the state after the sub-step; sums run in column order.
// `scratch` holds the new state meanwhile (sized once, so a step allocates
// nothing).
void AdvanceSubstep(const SubstepMap &map, std::vector<double> *state,
                    const std::vector<double> &inputStart, const std::vector<double> &inputEnd,
                    std::vector<double> *scratch);

}  // namespace tarvelo::sim

#endif

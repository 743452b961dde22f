#include "exact_substep.h"

namespace tarvelo::sim {

SubstepMap DiscretiseSubstep(const StateEquations &equations, double h) {
  // Augmented state [x, u, du/dt]: the input's slope is constant over the
  // sub-step, so one matrix exponential holds the whole answer.
  const std::size_t n = equations.states;
  const std::size_t m = equations.b.cols;
  DenseMatrix augmented = ZeroMatrix(n + 2 * m, n + 2 * m);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) augmented.At(r, c) = equations.a.At(r, c) * h;
    for (std::size_t c = 0; c < m; ++c) augmented.At(r, n + c) = equations.b.At(r, c) * h;
  }
  // Slope in units of the change over the sub-step: d/d(t/h) u = u(h) - u(0).
  for (std::size_t c = 0; c < m; ++c) augmented.At(n + c, n + m + c) = 1.0;
  const DenseMatrix e = Exponential(augmented);
  SubstepMap map{ZeroMatrix(n, n), ZeroMatrix(n, m), ZeroMatrix(n, m)};
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) map.transition.At(r, c) = e.At(r, c);
    for (std::size_t c = 0; c < m; ++c) {
      const double held = e.At(r, n + c);
      const double slope = e.At(r, n + m + c);
      map.fromStart.At(r, c) = held - slope;
      map.fromEnd.At(r, c) = slope;
    }
  }
  return map;
}

void AdvanceSubstep(const SubstepMap &map, std::vector<double> *state,
                    const std::vector<double> &inputStart, const std::vector<double> &inputEnd,
                    std::vector<double> *scratch) {
  const std::size_t n = map.transition.rows;
  std::vector<double> &next = *scratch;
  next.resize(n);
  for (std::size_t r = 0; r < n; ++r) {
    double sum = 0.0;
    for (std::size_t c = 0; c < n; ++c) sum += map.transition.At(r, c) * (*state)[c];
    for (std::size_t c = 0; c < inputStart.size(); ++c)
      sum += map.fromStart.At(r, c) * inputStart[c] + map.fromEnd.At(r, c) * inputEnd[c];
    next[r] = sum;
  }
  state->swap(next);
}

}  // namespace tarvelo::sim

// Three-phase quantities and the amplitude-invariant Clarke transform the
// plant computes in (alpha = phase a for a balanced set).
#ifndef TARVELO_SIM_PLANT_THREE_PHASE_H
#define TARVELO_SIM_PLANT_THREE_PHASE_H

#include <array>

namespace tarvelo::sim {

using Phases = std::array<double, 3>;  // a, b, c

struct AlphaBeta {
  double alpha;
  double beta;
};

inline constexpr double kSqrt3 = 1.7320508075688772;

// Zero sequence dropped: it drives no current in a three-wire system.
inline AlphaBeta ToAlphaBeta(const Phases &x) {
  return {(2.0 * x[0] - x[1] - x[2]) / 3.0, (x[1] - x[2]) / kSqrt3};
}

inline Phases ToPhases(const AlphaBeta &x, double zero = 0.0) {
  return {x.alpha + zero, -0.5 * x.alpha + 0.5 * kSqrt3 * x.beta + zero,
          -0.5 * x.alpha - 0.5 * kSqrt3 * x.beta + zero};
}

inline double ZeroSequence(const Phases &x) { return (x[0] + x[1] + x[2]) / 3.0; }

// Instantaneous three-phase power of a voltage and a current in alpha-beta.
inline double Power(const AlphaBeta &v, const AlphaBeta &i) {
  return 1.5 * (v.alpha * i.alpha + v.beta * i.beta);
}

// Instantaneous reactive power, positive when the current lags the voltage.
inline double ReactivePower(const AlphaBeta &v, const AlphaBeta &i) {
  return 1.5 * (v.beta * i.alpha - v.alpha * i.beta);
}

}  // namespace tarvelo::sim

#endif

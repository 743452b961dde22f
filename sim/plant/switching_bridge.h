// The switching two-level bridge: each leg at +Vdc/2 or -Vdc/2 against the
// DC midpoint, as its PWM leg state says. Within a controller step the
// bridge voltage is piecewise constant between the switching instants, so
// the circuit is solved exactly by superposition: the step (or sub-step) is
// advanced with the voltage of its start, and each switching instant adds
// the response to the voltage change it makes, held to the step's end,
//   x(h) += G(h - t_k) dv_k,   G(s) = integral over [0, s] of e^(A u) B du,
// with A the circuit's state matrix and B its converter input columns. G is
// a short power series in A s (|A s| stays below 1 for the default plant),
// falling back to the exponential of the augmented matrix for a stiff
// topology. No fixed time step and no map per interval length is needed.
#ifndef TARVELO_SIM_PLANT_SWITCHING_BRIDGE_H
#define TARVELO_SIM_PLANT_SWITCHING_BRIDGE_H

#include <array>

#include "filter_network.h"
#include "pwm_carrier.h"
#include "three_phase.h"

namespace tarvelo::sim {

// The converter's part of a topology in continuous time.
struct ConverterInput {
  std::array<std::array<double, 6>, 6> a{};  // state matrix, rows and columns as AxisState pairs
  std::array<std::array<double, 2>, 6> b{};  // converter voltage (alpha, beta) columns
  double norm = 0.0;                         // infinity norm of a, 1/s
};

// From the continuous augmented matrix of a topology (BuildAugmentedMatrix).
ConverterInput ConverterInputOf(const AugmentedMatrix &continuous);

// Adds G(sigma) dv to the six states (ig alpha, ig beta, iL alpha, iL beta,
// vc alpha, vc beta).
void AddStepResponse(const ConverterInput &input, double sigma, const AlphaBeta &dv,
                     double state[6]);

// Phase voltages against the DC midpoint of three leg states.
inline Phases LegVoltages(const std::array<int, 3> &legs, double dcVoltage) {
  const double half = 0.5 * dcVoltage;
  return {legs[0] * half, legs[1] * half, legs[2] * half};
}

// The leg states after the plan's first `applied` instants.
inline std::array<int, 3> LegsAfter(const SwitchingPlan &plan, int applied) {
  std::array<int, 3> legs = plan.initial;
  for (int k = 0; k < applied; ++k) legs[plan.instants[k].phase] = plan.instants[k].state;
  return legs;
}

// Advances the six states by the response to the plan's switching instants
// that fall in [from, to) of the step (offsets in s from its start), with
// the response measured at `to`. `legs` holds the leg states at `from` and
// is left at those of `to`; `next` is the first instant not yet applied.
void AddSwitchingResponses(const ConverterInput &input, const SwitchingPlan &plan, double from,
                           double to, double dcVoltage, std::array<int, 3> *legs, int *next,
                           double state[6]);

}  // namespace tarvelo::sim

#endif

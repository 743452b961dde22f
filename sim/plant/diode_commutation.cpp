#include "diode_commutation.h"

#include "small_matrix.h"

namespace tarvelo::sim {
namespace {

// The states `span` seconds after `at` (offset into the sub-step), the
// bridge voltage `v` held.
void Propagate(const BlockedSubstep &b, const AugmentedMatrix &continuous, double at, double span, const AlphaBeta &v,
               const AxisState &alpha, const AxisState &beta, AxisState *alpha_out, AxisState *beta_out) {
  AugmentedMatrix m = continuous;
  for (auto &row : m)
    for (double &x : row) x *= span;
  const AugmentedMatrix e = Exponential(m);
  const double z[12] = {alpha.grid_current,
                        beta.grid_current,
                        alpha.inductor_current,
                        beta.inductor_current,
                        alpha.capacitor_voltage,
                        beta.capacitor_voltage,
                        b.source_start.alpha + b.slope.alpha * at,
                        b.source_start.beta + b.slope.beta * at,
                        b.slope.alpha,
                        b.slope.beta,
                        v.alpha,
                        v.beta};
  double y[6];
  for (int i = 0; i < 6; ++i) {
    double sum = 0.0;
    for (int j = 0; j < 12; ++j) sum += e[i][j] * z[j];
    y[i] = sum;
  }
  *alpha_out = {y[0], y[2], y[4]};
  *beta_out = {y[1], y[3], y[5]};
}

Phases InductorPhases(const AxisState &a, const AxisState &b) {
  return ToPhases(AlphaBeta{a.inductor_current, b.inductor_current});
}

BridgeVoltage BridgeAt(const BlockedSubstep &b, const AxisState &a, const AxisState &be) {
  const Phases node = ToPhases(FilterNodeVoltage(*b.elements, *b.conducting, a, be));
  return ComputeBridgeVoltage({0.0, 0.0, 0.0}, b.dc_voltage, InductorPhases(a, be), node,
                              b.elements->filter_resistance);
}

}  // namespace

bool DiodeCurrentCrossed(const std::array<int, 3> &diode, const Phases &end) {
  for (int k = 0; k < 3; ++k) {
    if ((diode[k] == -1 && end[k] < 0.0) || (diode[k] == 1 && end[k] > 0.0)) return true;
  }
  return false;
}

double FindCommutation(const BlockedSubstep &b, const BridgeVoltage &bridge, double from, AxisState *alpha,
                       AxisState *beta) {
  const AugmentedMatrix continuous = BuildAugmentedMatrix(*b.elements, *b.conducting);
  const AlphaBeta v = ToAlphaBeta(bridge.voltage);
  const AxisState a0 = *alpha, b0 = *beta;
  // Bisection to a few nanoseconds: the crossing lies in (low, high].
  double low = from, high = b.length;
  AxisState a_high = a0, b_high = b0;
  Propagate(b, continuous, from, high - from, v, a0, b0, &a_high, &b_high);
  for (int i = 0; i < 60 && high - low > 1e-12; ++i) {
    const double mid = 0.5 * (low + high);
    AxisState a_mid, b_mid;
    Propagate(b, continuous, from, mid - from, v, a0, b0, &a_mid, &b_mid);
    if (DiodeCurrentCrossed(bridge.diode, InductorPhases(a_mid, b_mid))) {
      high = mid;
      a_high = a_mid;
      b_high = b_mid;
    } else {
      low = mid;
    }
  }
  *alpha = a_high;
  *beta = b_high;
  return high;
}

int FinishBlockedSubstep(const BlockedSubstep &b, double from, AxisState *alpha, AxisState *beta) {
  int found = 0;
  double t = from;
  // Each pass stops one diode at least; three phases stop within three.
  for (int pass = 0; pass < 4 && t < b.length; ++pass) {
    const BridgeVoltage bridge = BridgeAt(b, *alpha, *beta);
    if (bridge.all_off) {
      alpha->inductor_current = beta->inductor_current = 0.0;
      Propagate(b, BuildAugmentedMatrix(*b.elements, *b.open), t, b.length - t, {0.0, 0.0}, *alpha, *beta, alpha,
                beta);
      return found;
    }
    AxisState a_end, b_end;
    Propagate(b, BuildAugmentedMatrix(*b.elements, *b.conducting), t, b.length - t, ToAlphaBeta(bridge.voltage),
              *alpha, *beta, &a_end, &b_end);
    if (!DiodeCurrentCrossed(bridge.diode, InductorPhases(a_end, b_end))) {
      // As at every blocked sub-step's end: an idle phase's residue goes.
      const AlphaBeta il = ToAlphaBeta(CommutateDiodes(bridge.diode, InductorPhases(a_end, b_end)));
      *alpha = a_end;
      *beta = b_end;
      alpha->inductor_current = il.alpha;
      beta->inductor_current = il.beta;
      return found;
    }
    t = FindCommutation(b, bridge, t, alpha, beta);
    ++found;
    const AlphaBeta il = ToAlphaBeta(CommutateDiodes(bridge.diode, InductorPhases(*alpha, *beta)));
    alpha->inductor_current = il.alpha;
    beta->inductor_current = il.beta;
  }
  return found;
}

}  // namespace tarvelo::sim

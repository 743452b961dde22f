#include "diode_commutation.h"

#include <algorithm>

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

bool DiodesWouldConduct(const NetworkElements &elements, const NetworkTopology &conducting, const AxisState &alpha,
                        const AxisState &beta, double dc_voltage) {
  const Phases node = ToPhases(FilterNodeVoltage(elements, conducting, alpha, beta));
  return std::max({node[0], node[1], node[2]}) - std::min({node[0], node[1], node[2]}) > dc_voltage;
}

int FinishBlockedSubstep(const BlockedSubstep &b, double from, AxisState *alpha, AxisState *beta) {
  const AugmentedMatrix conducting = BuildAugmentedMatrix(*b.elements, *b.conducting);
  const AugmentedMatrix open = BuildAugmentedMatrix(*b.elements, *b.open);
  int found = 0;
  double t = from;
  // Each pass ends at the sub-step's end or at an instant where a diode
  // stops or a pair starts; a few are all a sub-step can hold.
  for (int pass = 0; pass < 6; ++pass) {
    const BridgeVoltage bridge = BridgeAt(b, *alpha, *beta);
    if (bridge.all_off) alpha->inductor_current = beta->inductor_current = 0.0;
    const AugmentedMatrix &m = bridge.all_off ? open : conducting;
    const AlphaBeta v = bridge.all_off ? AlphaBeta{0.0, 0.0} : ToAlphaBeta(bridge.voltage);
    // Whether the circuit has left this piece's conduction state.
    auto left = [&](const AxisState &a, const AxisState &be) {
      return bridge.all_off ? DiodesWouldConduct(*b.elements, *b.conducting, a, be, b.dc_voltage)
                            : DiodeCurrentCrossed(bridge.diode, InductorPhases(a, be));
    };
    AxisState a_end, b_end;
    Propagate(b, m, t, b.length - t, v, *alpha, *beta, &a_end, &b_end);
    if (t >= b.length || !left(a_end, b_end)) {
      *alpha = a_end;
      *beta = b_end;
      if (!bridge.all_off) {
        // As at every blocked sub-step's end: an idle phase's residue goes.
        const AlphaBeta il = ToAlphaBeta(CommutateDiodes(bridge.diode, InductorPhases(a_end, b_end)));
        alpha->inductor_current = il.alpha;
        beta->inductor_current = il.beta;
      }
      return found;
    }
    // Bisection to 1e-12 s: the instant lies in (low, high].
    const AxisState a0 = *alpha, b0 = *beta;
    double low = t, high = b.length;
    for (int i = 0; i < 60 && high - low > 1e-12; ++i) {
      const double mid = 0.5 * (low + high);
      AxisState a_mid, b_mid;
      Propagate(b, m, t, mid - t, v, a0, b0, &a_mid, &b_mid);
      if (left(a_mid, b_mid)) {
        high = mid;
        a_end = a_mid;
        b_end = b_mid;
      } else {
        low = mid;
      }
    }
    *alpha = a_end;
    *beta = b_end;
    t = high;
    ++found;
    if (!bridge.all_off) {
      const AlphaBeta il = ToAlphaBeta(CommutateDiodes(bridge.diode, InductorPhases(*alpha, *beta)));
      alpha->inductor_current = il.alpha;
      beta->inductor_current = il.beta;
    }
  }
  // Out of passes (not met in practice): the rest of the sub-step as the
  // last piece left it.
  const BridgeVoltage bridge = BridgeAt(b, *alpha, *beta);
  if (bridge.all_off) alpha->inductor_current = beta->inductor_current = 0.0;
  Propagate(b, bridge.all_off ? open : conducting, t, b.length - t,
            bridge.all_off ? AlphaBeta{0.0, 0.0} : ToAlphaBeta(bridge.voltage), *alpha, *beta, alpha, beta);
  return found;
}

}  // namespace tarvelo::sim

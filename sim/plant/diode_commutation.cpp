#include "diode_commutation.h"

#include <algorithm>

#include "small_matrix.h"

namespace tarvelo::sim {
namespace {

// The states `span` seconds after `at` (offset into the sub-step), the
// bridge voltage `v` held.
void Propagate(const BlockedSubstep &b, const AugmentedMatrix &continuous, double at, double span,
               const AlphaBeta &v, const AxisState &alpha, const AxisState &beta,
               AxisState *alphaOut, AxisState *betaOut) {
  AugmentedMatrix m = continuous;
  for (auto &row : m)
    for (double &x : row) x *= span;
  const AugmentedMatrix e = Exponential(m);
  const double z[12] = {alpha.gridCurrent,
                        beta.gridCurrent,
                        alpha.inductorCurrent,
                        beta.inductorCurrent,
                        alpha.capacitorVoltage,
                        beta.capacitorVoltage,
                        b.sourceStart.alpha + b.slope.alpha * at,
                        b.sourceStart.beta + b.slope.beta * at,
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
  *alphaOut = {y[0], y[2], y[4]};
  *betaOut = {y[1], y[3], y[5]};
}

Phases InductorPhases(const AxisState &a, const AxisState &b) {
  return ToPhases(AlphaBeta{a.inductorCurrent, b.inductorCurrent});
}

BridgeVoltage BridgeAt(const BlockedSubstep &b, const AxisState &a, const AxisState &be) {
  const Phases node = ToPhases(FilterNodeVoltage(*b.elements, *b.conducting, a, be));
  return ComputeBridgeVoltage({0.0, 0.0, 0.0}, b.dcVoltage, InductorPhases(a, be), node,
                              b.elements->filterResistance);
}

}  // namespace

bool DiodeCurrentCrossed(const std::array<int, 3> &diode, const Phases &end) {
  for (int k = 0; k < 3; ++k) {
    if ((diode[k] == -1 && end[k] < 0.0) || (diode[k] == 1 && end[k] > 0.0)) return true;
  }
  return false;
}

bool DiodesWouldConduct(const NetworkElements &elements, const NetworkTopology &conducting,
                        const AxisState &alpha, const AxisState &beta, double dcVoltage) {
  const Phases node = ToPhases(FilterNodeVoltage(elements, conducting, alpha, beta));
  return std::max({node[0], node[1], node[2]}) - std::min({node[0], node[1], node[2]}) > dcVoltage;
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
    if (bridge.allOff) alpha->inductorCurrent = beta->inductorCurrent = 0.0;
    const AugmentedMatrix &m = bridge.allOff ? open : conducting;
    const AlphaBeta v = bridge.allOff ? AlphaBeta{0.0, 0.0} : ToAlphaBeta(bridge.voltage);
    // Whether the circuit has left this piece's conduction state.
    auto left = [&](const AxisState &a, const AxisState &be) {
      return bridge.allOff ? DiodesWouldConduct(*b.elements, *b.conducting, a, be, b.dcVoltage)
                           : DiodeCurrentCrossed(bridge.diode, InductorPhases(a, be));
    };
    AxisState aEnd, bEnd;
    Propagate(b, m, t, b.length - t, v, *alpha, *beta, &aEnd, &bEnd);
    if (t >= b.length || !left(aEnd, bEnd)) {
      *alpha = aEnd;
      *beta = bEnd;
      if (!bridge.allOff) {
        // As at every blocked sub-step's end: an idle phase's residue goes.
        const AlphaBeta il = ToAlphaBeta(CommutateDiodes(bridge.diode, InductorPhases(aEnd, bEnd)));
        alpha->inductorCurrent = il.alpha;
        beta->inductorCurrent = il.beta;
      }
      return found;
    }
    // Bisection to 1e-12 s: the instant lies in (low, high].
    const AxisState a0 = *alpha, b0 = *beta;
    double low = t, high = b.length;
    for (int i = 0; i < 60 && high - low > 1e-12; ++i) {
      const double mid = 0.5 * (low + high);
      AxisState aMid, bMid;
      Propagate(b, m, t, mid - t, v, a0, b0, &aMid, &bMid);
      if (left(aMid, bMid)) {
        high = mid;
        aEnd = aMid;
        bEnd = bMid;
      } else {
        low = mid;
      }
    }
    *alpha = aEnd;
    *beta = bEnd;
    t = high;
    ++found;
    if (!bridge.allOff) {
      const AlphaBeta il =
          ToAlphaBeta(CommutateDiodes(bridge.diode, InductorPhases(*alpha, *beta)));
      alpha->inductorCurrent = il.alpha;
      beta->inductorCurrent = il.beta;
    }
  }
  // Out of passes (not met in practice): the rest of the sub-step as the
  // last piece left it.
  const BridgeVoltage bridge = BridgeAt(b, *alpha, *beta);
  if (bridge.allOff) alpha->inductorCurrent = beta->inductorCurrent = 0.0;
  Propagate(b, bridge.allOff ? open : conducting, t, b.length - t,
            bridge.allOff ? AlphaBeta{0.0, 0.0} : ToAlphaBeta(bridge.voltage), *alpha, *beta, alpha,
            beta);
  return found;
}

}  // namespace tarvelo::sim

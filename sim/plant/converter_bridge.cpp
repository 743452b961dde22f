#include "converter_bridge.h"

#include <algorithm>

namespace tarvelo::sim {

BridgeVoltage ComputeBridgeVoltage(const std::array<double, 3> &references, double dcVoltage,
                                   const Phases &current, const Phases &node,
                                   double filterResistance) {
  BridgeVoltage out{};
  const double half = 0.5 * dcVoltage;
  if (!IsBlocked(references)) {
    for (int k = 0; k < 3; ++k) out.voltage[k] = references[k] * half;
    return out;
  }

  int conducting = 0;
  for (int k = 0; k < 3; ++k) {
    if (current[k] > kDiodeCurrentFloor) {
      out.diode[k] = -1;
    } else if (current[k] < -kDiodeCurrentFloor) {
      out.diode[k] = 1;
    }
    if (out.diode[k] != 0) ++conducting;
  }
  if (conducting < 2) {
    // From rest, the pair of phases whose line voltage exceeds the DC link
    // starts to rectify: current flows from the highest node into the upper
    // rail and back out of the lower rail to the lowest node.
    const int high = static_cast<int>(std::max_element(node.begin(), node.end()) - node.begin());
    const int low = static_cast<int>(std::min_element(node.begin(), node.end()) - node.begin());
    if (node[high] - node[low] > dcVoltage) {
      out.diode = {0, 0, 0};
      out.diode[high] = 1;
      out.diode[low] = -1;
      conducting = 2;
    } else {
      out.diode = {0, 0, 0};
      out.allOff = true;
      return out;
    }
  }

  // Conducting phases sit on a rail. An idle phase floats where its current
  // stays zero: at its node voltage plus the common-mode offset set by the
  // conducting phases, which keeps the three currents summing to zero.
  double offset = 0.0;
  for (int k = 0; k < 3; ++k) {
    if (out.diode[k] != 0) {
      out.voltage[k] = out.diode[k] * half;
      offset += out.voltage[k] - filterResistance * current[k] - node[k];
    }
  }
  offset /= conducting;
  for (int k = 0; k < 3; ++k) {
    if (out.diode[k] == 0) out.voltage[k] = node[k] + offset;
  }
  return out;
}

Phases CommutateDiodes(const std::array<int, 3> &diode, const Phases &current) {
  Phases out = current;
  int stopped = 0;
  double residual = 0.0;
  for (int k = 0; k < 3; ++k) {
    // diode +1 carries negative current (from the grid), -1 positive.
    const bool crossed =
        (diode[k] == 1 && out[k] > 0.0) || (diode[k] == -1 && out[k] < 0.0) || diode[k] == 0;
    if (crossed) {
      residual += out[k];
      out[k] = 0.0;
      ++stopped;
    }
  }
  if (stopped == 3) return {0.0, 0.0, 0.0};
  // Hand the residual back to the phases still conducting; a phase driven
  // past zero by it stops too.
  const int remaining = 3 - stopped;
  for (int k = 0; k < 3; ++k) {
    if (diode[k] == 0 || out[k] == 0.0) continue;
    out[k] += residual / remaining;
  }
  for (int k = 0; k < 3; ++k) {
    if ((diode[k] == 1 && out[k] > 0.0) || (diode[k] == -1 && out[k] < 0.0)) out[k] = 0.0;
  }
  const double sum = out[0] + out[1] + out[2];
  if (sum != 0.0) {
    // With two phases left they carry equal and opposite currents.
    int live = 0;
    for (double v : out) live += (v != 0.0);
    if (live < 2) return {0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k) {
      if (out[k] != 0.0) out[k] -= sum / live;
    }
  }
  return out;
}

}  // namespace tarvelo::sim

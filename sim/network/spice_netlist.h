// The converter's surroundings written as an ngspice netlist, for checking
// the network's solution against an independent circuit simulator: the
// recorded bridge and source voltages drive it, every inductor and
// capacitor may start from a given value, and ngspice writes the currents
// and voltages at each controller step. The windings are wired here from the
// vector group's own table, apart from the network's.
#ifndef TARVELO_SIM_NETWORK_SPICE_NETLIST_H
#define TARVELO_SIM_NETWORK_SPICE_NETLIST_H

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "grid_network.h"

namespace tarvelo::sim {

struct SpiceRun {
  GridNetworkData data;
  NetworkCondition condition;
  VectorGroup wiring = VectorGroup::DYN11;              // the group the netlist wires
  double step = 50e-6;                                  // s, bridge samples held this long
  std::vector<std::array<double, 3>> bridge;            // V, one per step from t = 0
  double substep = 10e-6;                               // s
  std::vector<std::array<double, 3>> source;            // V, at each sub-step boundary from t = 0
  std::vector<std::pair<std::string, double>> initial;  // element name, A or V
  std::string output;                                   // file ngspice writes its table to
  // ngspice's own accuracy: its longest time step and relative tolerance.
  double longestStep = 1e-6;  // s
  double relativeTolerance = 1e-7;
};

// Columns of the table after time, in this order.
inline constexpr std::array<const char *, 15> kSpiceColumns{
    "llfa#branch",  "llfb#branch",  "llfc#branch", "v(fa)", "v(fb)",
    "v(fc)",        "v(pa)",        "v(pb)",       "v(pc)", "llgna#branch",
    "llgnb#branch", "llgnc#branch", "v(ga)",       "v(gb)", "v(gc)"};

std::string SpiceNetlist(const SpiceRun &run);

}  // namespace tarvelo::sim

#endif

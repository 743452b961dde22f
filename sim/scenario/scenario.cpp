#include "scenario.h"

namespace tarvelo::sim {

HostCommands CommandsAt(const Scenario &scenario, double time) {
  HostCommands c;
  for (const auto &point : scenario.commands) {
    if (point.time > time) break;
    if (point.run) c.run = *point.run;
    if (point.mode) c.mode = *point.mode;
    if (point.activePower) c.activePower = *point.activePower;
    if (point.reactivePower) c.reactivePower = *point.reactivePower;
  }
  return c;
}

}  // namespace tarvelo::sim

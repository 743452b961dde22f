#include "scenario.h"

namespace tarvelo::sim {

HostCommands CommandsAt(const Scenario &scenario, double time) {
  HostCommands c;
  for (const auto &point : scenario.commands) {
    if (point.time > time) break;
    if (point.run) c.run = *point.run;
    if (point.mode) c.mode = *point.mode;
    if (point.active_power) c.active_power = *point.active_power;
    if (point.reactive_power) c.reactive_power = *point.reactive_power;
  }
  return c;
}

}  // namespace tarvelo::sim

/*
 * Derives time-dependent views of a Scenario: the host commands in force at an instant, and the
 * steady-state window.
 */
#include "scenario.h"

#include <algorithm>

namespace tarvelo::sim {

HostCommands CommandsAt(const Scenario &scenario, double time) {
  HostCommands c;
  // Relies on commands being sorted by time; later points overwrite earlier ones key by key.
  for (const auto &point : scenario.commands) {
    if (point.time > time) break;
    if (point.run) c.run = *point.run;
    if (point.mode) c.mode = *point.mode;
    if (point.activePower) c.activePower = *point.activePower;
    if (point.reactivePower) c.reactivePower = *point.reactivePower;
  }
  return c;
}

void SteadyWindow(const Scenario &scenario, double *from, double *to) {
  if (scenario.steadyFrom >= 0.0) {
    *from = scenario.steadyFrom;
    *to = scenario.steadyTo;
    return;
  }
  *to = scenario.duration;
  // Example: a 14 s run with events at 9 s and 11 s gives 8.5 s to 9 s.
  for (const auto &event : scenario.events) *to = std::min(*to, event.start);
  *from = *to - 0.5;
}

}  // namespace tarvelo::sim

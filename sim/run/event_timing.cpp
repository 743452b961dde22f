#include "run/event_timing.h"

#include <cstdio>

#include "run/event_label.h"

namespace tarvelo::sim {

std::vector<std::string> EventsBeforeConnection(const Scenario &scenario,
                                                const RunSummary &summary) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < scenario.events.size(); ++k) {
    const GridEvent &event = scenario.events[k];
    if (event.start >= scenario.duration) continue;  // never reached
    char text[400];
    if (summary.connectTime == kNotSeen) {
      std::snprintf(text, sizeof text,
                    "warning: event %zu (%s) at %.3f s: the converter never connected to the grid "
                    "in the run; the event tests no ride-through",
                    k, EventLabel(event, scenario.plant).c_str(), event.start);
    } else if (event.start < summary.connectTime) {
      std::snprintf(text, sizeof text,
                    "warning: event %zu (%s) at %.3f s comes before the converter connected "
                    "(%.3f s): it tests the start-up, not a ride-through; move it after %.3f s",
                    k, EventLabel(event, scenario.plant).c_str(), event.start, summary.connectTime,
                    summary.connectTime);
    } else {
      continue;
    }
    out.push_back(text);
  }
  return out;
}

}  // namespace tarvelo::sim

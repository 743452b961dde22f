#include "validation/recorded_setpoints.h"

#include <algorithm>
#include <cmath>

namespace tarvelo::sim {

bool AddRecordedSetpoints(const Recording &recording, const std::string &activeName,
                          const std::string &reactiveName, double leadIn, Scenario *scenario,
                          std::string *error) {
  std::vector<CommandPoint> points = scenario->commands;
  for (int which = 0; which < 2; ++which) {
    const std::string &name = which == 0 ? activeName : reactiveName;
    if (name.empty()) continue;
    const RecordedChannel *channel = FindChannel(recording, name);
    if (channel == nullptr) {
      *error = recording.path + ": no set-point channel '" + name + "'";
      return false;
    }
    if (channel->unit != "pu") {
      *error = recording.path + ": set-point channel '" + name + "' is in '" + channel->unit +
               "', set-points are read in pu of the rated power";
      return false;
    }
    double last = NAN;
    for (std::size_t k = 0; k < channel->values.size(); ++k) {
      const double v = channel->values[k];
      if (!std::isnan(last) && std::abs(v - last) <= kSetpointResolution) continue;
      CommandPoint point;
      point.time = leadIn + recording.time[k];
      (which == 0 ? point.activePower : point.reactivePower) = v;
      points.push_back(point);
      last = v;
    }
  }
  // Commands in time order; at one instant the scenario's come first.
  std::stable_sort(points.begin(), points.end(),
                   [](const CommandPoint &a, const CommandPoint &b) { return a.time < b.time; });
  scenario->commands = points;
  return true;
}

}  // namespace tarvelo::sim

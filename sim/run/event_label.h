// A grid event named from its own data: what it is, where it acts (at the
// grid source or at the point of connection), which phases, how deep. Every
// report, criterion and summary names an event by this label.
#ifndef TARVELO_SIM_RUN_EVENT_LABEL_H
#define TARVELO_SIM_RUN_EVENT_LABEL_H

#include <string>

#include "plant/grid_events.h"
#include "plant/plant_parameters.h"

namespace tarvelo::sim {

// `plant` gives the fault resistance of a dip stated at the connection.
std::string EventLabel(const GridEvent &event, const PlantParameters &plant);

}  // namespace tarvelo::sim

#endif

// The plant's instruments and the host commands, scaled into the
// InputVector the way the controller expects them.
#ifndef TARVELO_SIM_RUN_INPUT_VECTOR_H
#define TARVELO_SIM_RUN_INPUT_VECTOR_H

#include <array>

#include "plant/plant.h"
#include "scenario/scenario.h"

namespace tarvelo::sim {

std::array<double, 22> BuildInputVector(const PlantSignals &plant, double activePowerMeter,
                                        double reactivePowerMeter, const HostCommands &commands);
// The same, written into `in`.
void BuildInputVector(const PlantSignals &plant, double activePowerMeter, double reactivePowerMeter,
                      const HostCommands &commands, std::array<double, 22> *in);

}  // namespace tarvelo::sim

#endif

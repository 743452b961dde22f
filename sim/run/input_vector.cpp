#include "run/input_vector.h"

#include "tarvelo/signals.h"

namespace tarvelo::sim {

std::array<double, 22> BuildInputVector(const PlantSignals &plant, double active_power_meter,
                                        double reactive_power_meter, const HostCommands &commands) {
  std::array<double, 22> in;
  BuildInputVector(plant, active_power_meter, reactive_power_meter, commands, &in);
  return in;
}

void BuildInputVector(const PlantSignals &plant, double active_power_meter, double reactive_power_meter,
                      const HostCommands &commands, std::array<double, 22> *vector) {
  std::array<double, 22> &in = *vector;
  in.fill(0.0);
  // Physical value = element x scale, so element = physical / scale.
  for (int k = 0; k < 3; ++k) {
    in[0 + k] = plant.grid_voltage[k] / kInputSignals[0 + k].scale;
    in[6 + k] = plant.converter_voltage[k] / kInputSignals[6 + k].scale;
    in[9 + k] = plant.converter_current[k] / kInputSignals[9 + k].scale;
  }
  in[12] = plant.dc_voltage / kInputSignals[12].scale;
  in[15] = active_power_meter * 1e-3;    // kW, exported positive
  in[16] = reactive_power_meter * 1e-3;  // kvar, delivered positive
  in[17] = commands.run;
  in[18] = commands.active_power;
  in[19] = commands.reactive_power;
  in[21] = commands.mode;
}

}  // namespace tarvelo::sim

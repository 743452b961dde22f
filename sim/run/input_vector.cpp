#include "run/input_vector.h"

#include "tarvelo/signals.h"

namespace tarvelo::sim {
namespace {

// Two doubles divided lane by lane, each rounded as a scalar division is.
typedef double Pair __attribute__((vector_size(16)));

}  // namespace

std::array<double, 22> BuildInputVector(const PlantSignals &plant, double active_power_meter,
                                        double reactive_power_meter, const HostCommands &commands) {
  std::array<double, 22> in;
  BuildInputVector(plant, active_power_meter, reactive_power_meter, commands, &in);
  return in;
}

void BuildInputVector(const PlantSignals &plant, double active_power_meter, double reactive_power_meter,
                      const HostCommands &commands, std::array<double, 22> *vector) {
  std::array<double, 22> &in = *vector;
  // The elements the controller does not read (a fill of all 22 compiles to
  // a string store, slow to start for so few).
  for (int k : {3, 4, 5, 13, 14, 20}) in[k] = 0.0;
  // Physical value = element x scale, so element = physical / scale, an
  // exact division as a host makes it. The divisions go in pairs, one packed
  // division costing what one alone does. Each pair takes two values that
  // are not neighbours: neighbours would be read as one 16-byte load right
  // after the measurement wrote them as two 8-byte stores, and the processor
  // cannot forward those.
  const double *physical[10] = {&plant.grid_voltage[0],      &plant.converter_voltage[0],
                                &plant.grid_voltage[1],      &plant.converter_voltage[1],
                                &plant.grid_voltage[2],      &plant.converter_voltage[2],
                                &plant.converter_current[0], &plant.converter_current[2],
                                &plant.converter_current[1], &plant.dc_voltage};
  constexpr int kElement[10] = {0, 6, 1, 7, 2, 8, 9, 11, 10, 12};
  for (int k = 0; k < 10; k += 2) {
    const Pair quotient = Pair{*physical[k], *physical[k + 1]} /
                          Pair{kInputSignals[kElement[k]].scale, kInputSignals[kElement[k + 1]].scale};
    in[kElement[k]] = quotient[0];
    in[kElement[k + 1]] = quotient[1];
  }
  in[15] = active_power_meter * 1e-3;    // kW, exported positive
  in[16] = reactive_power_meter * 1e-3;  // kvar, delivered positive
  in[17] = commands.run;
  in[18] = commands.active_power;
  in[19] = commands.reactive_power;
  in[21] = commands.mode;
}

}  // namespace tarvelo::sim

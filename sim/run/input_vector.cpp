#include "run/input_vector.h"

#include "tarvelo/signals.h"

namespace tarvelo::sim {
namespace {

// Two doubles divided lane by lane, each rounded as a scalar division is.
typedef double Pair __attribute__((vector_size(16)));

}  // namespace

std::array<double, 22> BuildInputVector(const PlantSignals &plant, double activePowerMeter,
                                        double reactivePowerMeter, const HostCommands &commands) {
  std::array<double, 22> in;
  BuildInputVector(plant, activePowerMeter, reactivePowerMeter, commands, &in);
  return in;
}

void BuildInputVector(const PlantSignals &plant, double activePowerMeter, double reactivePowerMeter,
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
  const double *physical[10] = {&plant.gridVoltage[0],      &plant.converterVoltage[0],
                                &plant.gridVoltage[1],      &plant.converterVoltage[1],
                                &plant.gridVoltage[2],      &plant.converterVoltage[2],
                                &plant.converterCurrent[0], &plant.converterCurrent[2],
                                &plant.converterCurrent[1], &plant.dcVoltage};
  constexpr int kElement[10] = {0, 6, 1, 7, 2, 8, 9, 11, 10, 12};
  for (int k = 0; k < 10; k += 2) {
    const Pair quotient =
        Pair{*physical[k], *physical[k + 1]} /
        Pair{kInputSignals[kElement[k]].scale, kInputSignals[kElement[k + 1]].scale};
    in[kElement[k]] = quotient[0];
    in[kElement[k + 1]] = quotient[1];
  }
  in[15] = activePowerMeter * 1e-3;    // kW, exported positive
  in[16] = reactivePowerMeter * 1e-3;  // kvar, delivered positive
  in[17] = commands.run;
  in[18] = commands.activePower;
  in[19] = commands.reactivePower;
  in[21] = commands.mode;
}

}  // namespace tarvelo::sim

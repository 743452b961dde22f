#include "plant_parameters.h"

#include <cmath>

namespace tarvelo::sim {

NetworkElements DeriveNetworkElements(const PlantParameters &p) {
  const double omega = 2.0 * 3.141592653589793 * p.gridFrequency;
  // Short-circuit power SCR x rated power at the grid voltage gives the
  // impedance magnitude; X/R splits it.
  const double impedance = p.gridVoltage * p.gridVoltage / (p.shortCircuitRatio * p.ratedPower);
  const double resistance = impedance / std::sqrt(1.0 + p.xOverR * p.xOverR);
  NetworkElements e{};
  e.gridResistance = resistance;
  e.gridInductance = resistance * p.xOverR / omega;
  e.filterInductance = p.filterInductance;
  e.filterResistance = p.filterResistance;
  e.capacitance = p.filterCapacitance;
  e.dampingResistance = p.dampingResistance;
  return e;
}

const char *CheckPlantParameters(const PlantParameters &p) {
  if (!(p.gridVoltage > 0.0)) return "grid_voltage must be positive";
  if (!(p.gridFrequency > 0.0)) return "grid_frequency must be positive";
  if (!(p.ratedPower > 0.0)) return "rated_power must be positive";
  if (!(p.shortCircuitRatio > 0.0)) return "short_circuit_ratio must be positive";
  if (!(p.xOverR > 0.0)) return "x_over_r must be positive";
  if (!(p.filterInductance > 0.0)) return "filter_inductance must be positive";
  if (!(p.filterResistance >= 0.0)) return "filter_resistance must not be negative";
  if (!(p.filterCapacitance > 0.0)) return "filter_capacitance must be positive";
  if (!(p.dampingResistance >= 0.0)) return "damping_resistance must not be negative";
  if (!(p.dcVoltage > 0.0)) return "dc_voltage must be positive";
  if (!(p.dcCapacitance >= 0.0)) return "dc_capacitance must not be negative";
  if (p.dcCapacitance > 0.0 && !(p.dcSourceResistance > 0.0))
    return "dc_source_resistance must be positive with a DC capacitor";
  if (!(p.dcSourceCurrentMax >= p.dcSourceCurrentMin))
    return "dc_source_current_max must not be below dc_source_current_min";
  if (!(p.powerFilterTime >= 0.0)) return "power_filter_time must not be negative";
  {
    const double steps = p.modulationDelay / 50e-6;
    if (!(steps >= 0.0 && steps <= 200.0) || std::fabs(steps - std::round(steps)) > 1e-6)
      return "modulation_delay must be a whole number of 50 us steps, at most 10 ms";
  }
  if (!(p.substeps >= 1.0 && p.substeps <= 1000.0) || p.substeps != std::floor(p.substeps))
    return "substeps must be a whole number from 1 to 1000";
  if (!(p.currentSensorGain > 0.0 && p.currentSensorGain <= 10.0))
    return "current_sensor_gain must be above 0 and at most 10";
  if (!(p.carrierFrequency >= 100.0 && p.carrierFrequency <= 20000.0))
    return "carrier_frequency must be from 100 Hz to 20 kHz";
  if (p.carrierSync == CarrierSync::UPDATE) {
    // Each 300 us update at a carrier valley or peak: a whole number of
    // half periods in 300 us.
    const double halves = p.carrierFrequency * 600e-6;
    // Within 0.1 % ("3333.33 Hz"), and then taken as the exact multiple.
    if (!(halves >= 0.5) || std::fabs(halves - std::round(halves)) > 1e-3 * halves)
      return "carrier_frequency must be a whole multiple of 1666.667 Hz (1 / 600 us) with "
             "carrier_sync = "
             "\"update\" (3333.333 Hz: a valley at every 300 us update)";
  }
  return "";
}

bool SetPlantChoice(PlantParameters *p, const std::string &key, const std::string &word) {
  if (key == "bridge") {
    if (word == "average")
      p->bridge = BridgeModel::AVERAGE;
    else if (word == "switching")
      p->bridge = BridgeModel::SWITCHING;
    else
      return false;
  } else if (key == "carrier_sync") {
    if (word == "free")
      p->carrierSync = CarrierSync::FREE;
    else if (word == "update")
      p->carrierSync = CarrierSync::UPDATE;
    else
      return false;
  } else if (key == "zero_sequence") {
    if (word == "none")
      p->minMaxInjection = false;
    else if (word == "min_max")
      p->minMaxInjection = true;
    else
      return false;
  } else {
    return false;
  }
  return true;
}

const char *PlantChoiceWord(const PlantParameters &p, const std::string &key) {
  if (key == "bridge") return p.bridge == BridgeModel::SWITCHING ? "switching" : "average";
  if (key == "carrier_sync") return p.carrierSync == CarrierSync::UPDATE ? "update" : "free";
  if (key == "zero_sequence") return p.minMaxInjection ? "min_max" : "none";
  return "";
}

}  // namespace tarvelo::sim

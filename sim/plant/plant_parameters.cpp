#include "plant_parameters.h"

#include <cmath>

namespace tarvelo::sim {

NetworkElements DeriveNetworkElements(const PlantParameters &p) {
  const double omega = 2.0 * 3.141592653589793 * p.grid_frequency;
  // Short-circuit power SCR x rated power at the grid voltage gives the
  // impedance magnitude; X/R splits it.
  const double impedance =
      p.grid_voltage * p.grid_voltage / (p.short_circuit_ratio * p.rated_power);
  const double resistance = impedance / std::sqrt(1.0 + p.x_over_r * p.x_over_r);
  NetworkElements e{};
  e.grid_resistance = resistance;
  e.grid_inductance = resistance * p.x_over_r / omega;
  e.filter_inductance = p.filter_inductance;
  e.filter_resistance = p.filter_resistance;
  e.capacitance = p.filter_capacitance;
  e.damping_resistance = p.damping_resistance;
  return e;
}

const char *CheckPlantParameters(const PlantParameters &p) {
  if (!(p.grid_voltage > 0.0)) return "grid_voltage must be positive";
  if (!(p.grid_frequency > 0.0)) return "grid_frequency must be positive";
  if (!(p.rated_power > 0.0)) return "rated_power must be positive";
  if (!(p.short_circuit_ratio > 0.0)) return "short_circuit_ratio must be positive";
  if (!(p.x_over_r > 0.0)) return "x_over_r must be positive";
  if (!(p.filter_inductance > 0.0)) return "filter_inductance must be positive";
  if (!(p.filter_resistance >= 0.0)) return "filter_resistance must not be negative";
  if (!(p.filter_capacitance > 0.0)) return "filter_capacitance must be positive";
  if (!(p.damping_resistance >= 0.0)) return "damping_resistance must not be negative";
  if (!(p.dc_voltage > 0.0)) return "dc_voltage must be positive";
  if (!(p.dc_capacitance >= 0.0)) return "dc_capacitance must not be negative";
  if (p.dc_capacitance > 0.0 && !(p.dc_source_resistance > 0.0))
    return "dc_source_resistance must be positive with a DC capacitor";
  if (!(p.dc_source_current_max >= p.dc_source_current_min))
    return "dc_source_current_max must not be below dc_source_current_min";
  if (!(p.power_filter_time >= 0.0)) return "power_filter_time must not be negative";
  {
    const double steps = p.modulation_delay / 50e-6;
    if (!(steps >= 0.0 && steps <= 200.0) || std::fabs(steps - std::round(steps)) > 1e-6)
      return "modulation_delay must be a whole number of 50 us steps, at most 10 ms";
  }
  if (!(p.substeps >= 1.0 && p.substeps <= 1000.0) || p.substeps != std::floor(p.substeps))
    return "substeps must be a whole number from 1 to 1000";
  if (!(p.current_sensor_gain > 0.0 && p.current_sensor_gain <= 10.0))
    return "current_sensor_gain must be above 0 and at most 10";
  if (!(p.carrier_frequency >= 100.0 && p.carrier_frequency <= 20000.0))
    return "carrier_frequency must be from 100 Hz to 20 kHz";
  if (p.carrier_sync == CarrierSync::kUpdate) {
    // Each 300 us update at a carrier valley or peak: a whole number of
    // half periods in 300 us.
    const double halves = p.carrier_frequency * 600e-6;
    // Within 0.1 % ("3333.33 Hz"), and then taken as the exact multiple.
    if (!(halves >= 0.5) || std::fabs(halves - std::round(halves)) > 1e-3 * halves)
      return "carrier_frequency must be a whole multiple of 1666.667 Hz (1 / 600 us) with carrier_sync = "
             "\"update\" (3333.333 Hz: a valley at every 300 us update)";
  }
  return "";
}

bool SetPlantChoice(PlantParameters *p, const std::string &key, const std::string &word) {
  if (key == "bridge") {
    if (word == "average") p->bridge = BridgeModel::kAverage;
    else if (word == "switching") p->bridge = BridgeModel::kSwitching;
    else return false;
  } else if (key == "carrier_sync") {
    if (word == "free") p->carrier_sync = CarrierSync::kFree;
    else if (word == "update") p->carrier_sync = CarrierSync::kUpdate;
    else return false;
  } else if (key == "zero_sequence") {
    if (word == "none") p->min_max_injection = false;
    else if (word == "min_max") p->min_max_injection = true;
    else return false;
  } else {
    return false;
  }
  return true;
}

const char *PlantChoiceWord(const PlantParameters &p, const std::string &key) {
  if (key == "bridge") return p.bridge == BridgeModel::kSwitching ? "switching" : "average";
  if (key == "carrier_sync") return p.carrier_sync == CarrierSync::kUpdate ? "update" : "free";
  if (key == "zero_sequence") return p.min_max_injection ? "min_max" : "none";
  return "";
}

}  // namespace tarvelo::sim

// Parameters of the plant around the controller: grid, breaker, filter,
// converter bridge and DC link. Each one is described once, in
// kPlantParameterTable, which the scenario reader, the docs and the
// `--list-parameters` output all use.
#ifndef TARVELO_SIM_PLANT_PLANT_PARAMETERS_H
#define TARVELO_SIM_PLANT_PLANT_PARAMETERS_H

#include <array>
#include <string>

#include "quantity.h"

namespace tarvelo::sim {

// The bridge model: the average of the switched voltage over a carrier
// period (the default), or the switching bridge of switching_bridge.h.
enum class BridgeModel { kAverage, kSwitching };
// Where the switching bridge's carrier sits: free-running with a valley at
// t = 0, or with a valley at each update of the controller's references
// (every 300 us, from the fourth step on).
enum class CarrierSync { kFree, kUpdate };

struct PlantParameters {
  double grid_voltage = 690.0;            // V, line to line RMS
  double grid_frequency = 50.0;           // Hz, nominal
  double rated_power = 1.725e6;           // VA, base of the short-circuit ratio
  double short_circuit_ratio = 5.0;       // grid short-circuit power / rated_power
  double x_over_r = 10.0;                 // grid impedance X/R
  double filter_inductance = 85e-6;       // H, converter-side inductor per phase
  double filter_resistance = 1e-3;        // ohm, series resistance of that inductor
  double filter_capacitance = 508e-6;     // F per phase, star connected
  double damping_resistance = 0.02;       // ohm, in series with each capacitor
  double dc_voltage = 1200.0;             // V, DC-link source voltage
  double dc_capacitance = 0.0;            // F; 0 holds the DC link by a stiff source
  double dc_source_resistance = 0.01;     // ohm, behind the DC capacitor
  double dc_source_current_max = 4000.0;  // A, largest current the source gives
  double dc_source_current_min = -4000.0; // A, largest current it takes back (negative)
  double power_filter_time = 0.0;         // s, time constant of the P/Q meter; 0: instantaneous
  double modulation_delay = 0.0;          // s, whole 50 us steps between the outputs and the bridge
  double substeps = 5.0;                  // solver sub-steps per 50 us step
  // What the controller's converter current transducers read per ampere that
  // flows: a study of a mis-scaled measurement, which the controller cannot
  // see (its feedback follows its reference while the real current does not).
  double current_sensor_gain = 1.0;
  // Hz, PWM carrier of the switching bridge: two periods per 600 us, so
  // that with carrier_sync kUpdate each 300 us reference update (and the
  // current sample the controller takes with it) falls on a carrier valley.
  double carrier_frequency = 10000.0 / 3.0;
  BridgeModel bridge = BridgeModel::kAverage;
  CarrierSync carrier_sync = CarrierSync::kUpdate;
  bool min_max_injection = false;         // switching bridge: min-max zero sequence added
};

struct PlantParameterInfo {
  const char *key;
  Dimension dimension;
  double PlantParameters::*member;
  const char *description;
};

inline constexpr std::array<PlantParameterInfo, 19> kPlantParameterTable{{
    {"grid_voltage", Dimension::kVoltage, &PlantParameters::grid_voltage,
     "grid line-to-line RMS voltage (base of per-unit grid events)"},
    {"grid_frequency", Dimension::kFrequency, &PlantParameters::grid_frequency,
     "nominal grid frequency"},
    {"rated_power", Dimension::kPower, &PlantParameters::rated_power,
     "rated power, base of the short-circuit ratio"},
    {"short_circuit_ratio", Dimension::kNumber, &PlantParameters::short_circuit_ratio,
     "grid short-circuit power over rated power (sets the grid impedance)"},
    {"x_over_r", Dimension::kNumber, &PlantParameters::x_over_r,
     "grid impedance reactance over resistance"},
    {"filter_inductance", Dimension::kInductance, &PlantParameters::filter_inductance,
     "converter-side filter inductor per phase"},
    {"filter_resistance", Dimension::kResistance, &PlantParameters::filter_resistance,
     "series resistance of the filter inductor"},
    {"filter_capacitance", Dimension::kCapacitance, &PlantParameters::filter_capacitance,
     "filter capacitor per phase, star connected, floating star point"},
    {"damping_resistance", Dimension::kResistance, &PlantParameters::damping_resistance,
     "damping resistor in series with each filter capacitor"},
    {"dc_voltage", Dimension::kVoltage, &PlantParameters::dc_voltage,
     "DC-link source voltage"},
    {"dc_capacitance", Dimension::kCapacitance, &PlantParameters::dc_capacitance,
     "DC-link capacitor; 0 holds the DC link at dc_voltage by a stiff source"},
    {"dc_source_resistance", Dimension::kResistance, &PlantParameters::dc_source_resistance,
     "resistance of the source behind the DC-link capacitor"},
    {"dc_source_current_max", Dimension::kCurrent, &PlantParameters::dc_source_current_max,
     "largest current the DC source delivers (with a DC capacitor)"},
    {"dc_source_current_min", Dimension::kCurrent, &PlantParameters::dc_source_current_min,
     "largest current the DC source absorbs, negative (with a DC capacitor)"},
    {"power_filter_time", Dimension::kTime, &PlantParameters::power_filter_time,
     "time constant of the P and Q meter at the point of connection; 0 is instantaneous"},
    {"modulation_delay", Dimension::kTime, &PlantParameters::modulation_delay,
     "extra delay, in whole 50 us steps, before the modulation references reach the bridge"},
    {"substeps", Dimension::kNumber, &PlantParameters::substeps,
     "solver sub-steps per 50 us controller step (1 to 1000)"},
    {"current_sensor_gain", Dimension::kNumber, &PlantParameters::current_sensor_gain,
     "converter current the controller reads per ampere that flows (1: exact; a study of a faulty transducer)"},
    {"carrier_frequency", Dimension::kFrequency, &PlantParameters::carrier_frequency,
     "PWM carrier frequency of the switching bridge (100 Hz to 20 kHz)"},
}};

// The [plant] keys that take a word rather than a quantity, with the words
// each accepts (the first is the default).
struct PlantChoiceInfo {
  const char *key;
  const char *choices[3];
  const char *description;
};
inline constexpr std::array<PlantChoiceInfo, 3> kPlantChoiceTable{{
    {"bridge", {"average", "switching", nullptr}, "converter bridge model"},
    {"carrier_sync", {"update", "free", nullptr},
     "switching bridge carrier: a valley at each reference update (every 300 us), or free-running from t = 0"},
    {"zero_sequence", {"none", "min_max", nullptr}, "switching bridge: zero sequence added to the references"},
}};

// Sets the choice `key` to `word`; false if either is unknown.
bool SetPlantChoice(PlantParameters *parameters, const std::string &key, const std::string &word);
// The word a choice has in `parameters`.
const char *PlantChoiceWord(const PlantParameters &parameters, const std::string &key);

// Grid impedance and filter elements derived from the parameters.
struct NetworkElements {
  double grid_resistance;     // ohm
  double grid_inductance;     // H
  double filter_inductance;   // H
  double filter_resistance;   // ohm
  double capacitance;         // F
  double damping_resistance;  // ohm
};

NetworkElements DeriveNetworkElements(const PlantParameters &parameters);

// Empty when the parameters describe a plant that can be simulated; else the
// reason, naming the parameter.
const char *CheckPlantParameters(const PlantParameters &parameters);

}  // namespace tarvelo::sim

#endif

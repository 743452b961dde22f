// Parameters of the plant around the controller: grid, breaker, filter,
// converter bridge and DC link. Each one is described once, in
// kPlantParameterTable, which the scenario reader, the docs and the
// `--list-parameters` output all use.
#ifndef TARVELO_SIM_PLANT_PLANT_PARAMETERS_H
#define TARVELO_SIM_PLANT_PLANT_PARAMETERS_H

#include <array>
#include <string>

#include "common/quantity.h"

namespace tarvelo::sim {

// The bridge model: the average of the switched voltage over a carrier
// period (the default), or the switching bridge of switching_bridge.h.
enum class BridgeModel { AVERAGE, SWITCHING };
// Where the switching bridge's carrier sits: free-running with a valley at
// t = 0, or with a valley at each update of the controller's references
// (every 300 us, from the fourth step on).
enum class CarrierSync { FREE, UPDATE };

struct PlantParameters {
  double gridVoltage = 690.0;           // V, line to line RMS
  double gridFrequency = 50.0;          // Hz, nominal
  double ratedPower = 1.725e6;          // VA, base of the short-circuit ratio
  double shortCircuitRatio = 5.0;       // grid short-circuit power / rated_power
  double xOverR = 10.0;                 // grid impedance X/R
  double filterInductance = 85e-6;      // H, converter-side inductor per phase
  double filterResistance = 1e-3;       // ohm, series resistance of that inductor
  double filterCapacitance = 508e-6;    // F per phase, star connected
  double dampingResistance = 0.02;      // ohm, in series with each capacitor
  double dcVoltage = 1200.0;            // V, DC-link source voltage
  double dcCapacitance = 0.0;           // F; 0 holds the DC link by a stiff source
  double dcSourceResistance = 0.01;     // ohm, behind the DC capacitor
  double dcSourceCurrentMax = 4000.0;   // A, largest current the source gives
  double dcSourceCurrentMin = -4000.0;  // A, largest current it takes back (negative)
  double powerFilterTime = 0.0;         // s, time constant of the P/Q meter; 0: instantaneous
  double modulationDelay = 0.0;         // s, whole 50 us steps between the outputs and the bridge
  double substeps = 5.0;                // solver sub-steps per 50 us step
  // What the controller's converter current transducers read per ampere that
  // flows: a study of a mis-scaled measurement, which the controller cannot
  // see (its feedback follows its reference while the real current does not).
  double currentSensorGain = 1.0;
  // Hz, PWM carrier of the switching bridge: two periods per 600 us, so
  // that with carrier_sync kUpdate each 300 us reference update (and the
  // current sample the controller takes with it) falls on a carrier valley.
  double carrierFrequency = 10000.0 / 3.0;
  BridgeModel bridge = BridgeModel::AVERAGE;
  CarrierSync carrierSync = CarrierSync::UPDATE;
  bool minMaxInjection = false;  // switching bridge: min-max zero sequence added
};

struct PlantParameterInfo {
  const char *key;
  Dimension dimension;
  double PlantParameters::*member;
  const char *description;
};

inline constexpr std::array<PlantParameterInfo, 19> kPlantParameterTable{{
    {"grid_voltage", Dimension::VOLTAGE, &PlantParameters::gridVoltage,
     "grid line-to-line RMS voltage (base of per-unit grid events)"},
    {"grid_frequency", Dimension::FREQUENCY, &PlantParameters::gridFrequency,
     "nominal grid frequency"},
    {"rated_power", Dimension::POWER, &PlantParameters::ratedPower,
     "rated power, base of the short-circuit ratio"},
    {"short_circuit_ratio", Dimension::NUMBER, &PlantParameters::shortCircuitRatio,
     "grid short-circuit power over rated power (sets the grid impedance)"},
    {"x_over_r", Dimension::NUMBER, &PlantParameters::xOverR,
     "grid impedance reactance over resistance"},
    {"filter_inductance", Dimension::INDUCTANCE, &PlantParameters::filterInductance,
     "converter-side filter inductor per phase"},
    {"filter_resistance", Dimension::RESISTANCE, &PlantParameters::filterResistance,
     "series resistance of the filter inductor"},
    {"filter_capacitance", Dimension::CAPACITANCE, &PlantParameters::filterCapacitance,
     "filter capacitor per phase, star connected, floating star point"},
    {"damping_resistance", Dimension::RESISTANCE, &PlantParameters::dampingResistance,
     "damping resistor in series with each filter capacitor"},
    {"dc_voltage", Dimension::VOLTAGE, &PlantParameters::dcVoltage, "DC-link source voltage"},
    {"dc_capacitance", Dimension::CAPACITANCE, &PlantParameters::dcCapacitance,
     "DC-link capacitor; 0 holds the DC link at dc_voltage by a stiff source"},
    {"dc_source_resistance", Dimension::RESISTANCE, &PlantParameters::dcSourceResistance,
     "resistance of the source behind the DC-link capacitor"},
    {"dc_source_current_max", Dimension::CURRENT, &PlantParameters::dcSourceCurrentMax,
     "largest current the DC source delivers (with a DC capacitor)"},
    {"dc_source_current_min", Dimension::CURRENT, &PlantParameters::dcSourceCurrentMin,
     "largest current the DC source absorbs, negative (with a DC capacitor)"},
    {"power_filter_time", Dimension::TIME, &PlantParameters::powerFilterTime,
     "time constant of the P and Q meter at the point of connection; 0 is instantaneous"},
    {"modulation_delay", Dimension::TIME, &PlantParameters::modulationDelay,
     "extra delay, in whole 50 us steps, before the modulation references reach the bridge"},
    {"substeps", Dimension::NUMBER, &PlantParameters::substeps,
     "solver sub-steps per 50 us controller step (1 to 1000)"},
    {"current_sensor_gain", Dimension::NUMBER, &PlantParameters::currentSensorGain,
     "converter current the controller reads per ampere that flows (1: exact; a study of a faulty "
     "transducer)"},
    {"carrier_frequency", Dimension::FREQUENCY, &PlantParameters::carrierFrequency,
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
    {"carrier_sync",
     {"update", "free", nullptr},
     "switching bridge carrier: a valley at each reference update (every 300 us), or free-running "
     "from t = 0"},
    {"zero_sequence",
     {"none", "min_max", nullptr},
     "switching bridge: zero sequence added to the references"},
}};

// Sets the choice `key` to `word`; false if either is unknown.
bool SetPlantChoice(PlantParameters *parameters, const std::string &key, const std::string &word);
// The word a choice has in `parameters`.
const char *PlantChoiceWord(const PlantParameters &parameters, const std::string &key);

// Grid impedance and filter elements derived from the parameters.
struct NetworkElements {
  double gridResistance;     // ohm
  double gridInductance;     // H
  double filterInductance;   // H
  double filterResistance;   // ohm
  double capacitance;        // F
  double dampingResistance;  // ohm
};

NetworkElements DeriveNetworkElements(const PlantParameters &parameters);

// Empty when the parameters describe a plant that can be simulated; else the
// reason, naming the parameter.
const char *CheckPlantParameters(const PlantParameters &parameters);

}  // namespace tarvelo::sim

#endif

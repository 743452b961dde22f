// The plant the controller drives: grid source with its events, grid
// impedance, breaker, LC filter with damping, converter bridge and DC link.
// It reaches the controller only through plain numbers: modulation
// references and the breaker command in, measurements out.
#ifndef TARVELO_SIM_PLANT_PLANT_H
#define TARVELO_SIM_PLANT_PLANT_H

#include <array>
#include <complex>
#include <limits>
#include <vector>

#include "discretisation.h"
#include "filter_network.h"
#include "grid_events.h"
#include "plant_parameters.h"
#include "pwm_carrier.h"
#include "series_injection.h"
#include "step_time.h"
#include "switching_bridge.h"
#include "three_phase.h"

namespace tarvelo::sim {

// Steps between two evaluations of the source's sine and cosine (see
// PlantState::angle_phasor).
inline constexpr int kPhasorRefreshSteps = 1000;

struct PlantState {
  AxisState alpha{};
  AxisState beta{};
  long steps = 0;      // AdvancePlant calls since InitPlant
  double time = 0.0;   // s, from `steps` (no running sum)
  double angle = 0.0;  // rad, grid source angle of phase a
  // e^(j angle). Turned by a product per step instead of a sine and cosine;
  // taken again from `angle` every kPhasorRefreshSteps steps so that the
  // products' rounding cannot change its length.
  std::complex<double> anglePhasor{1.0, 0.0};
  int stepsSincePhasorRefresh = 0;
  double dcVoltage = 0.0;  // V
  bool breakerClosed = false;
  bool bridgeBlocked = true;
  // Poles of the fault branch in place. When its event ends, each pole opens
  // at the next zero of its own current, as a fault is cleared.
  std::array<bool, 3> faultPoles{false, false, false};
  double faultResistance = 0.0;  // ohm
  // The power transducer that feeds the controller: PoC voltage and breaker
  // current, through its filter.
  double activePowerMeter = 0.0;    // W, exported positive
  double reactivePowerMeter = 0.0;  // var, delivered positive
};

// Energy that entered, left or was dissipated since the start, J. The
// balance source + converter = loss + stored + discarded closes to the
// solver's accuracy; `discarded` is what idealised switching throws away (a
// breaker opening on current, a diode current cut at its zero crossing).
struct PlantEnergy {
  double source = 0.0;     // delivered by the grid source
  double converter = 0.0;  // delivered by the bridge into the filter
  double loss = 0.0;       // in every resistance, fault branch included
  double discarded = 0.0;
  double dcSource = 0.0;  // delivered by the DC source
};

struct Plant {
  PlantParameters parameters;
  NetworkElements elements{};
  std::vector<GridEvent> events;
  PlantState state;
  PlantEnergy energy;
  // The balance costs two loss evaluations per sub-step and keeps the
  // sub-steps from being composed into one map; whoever reads `energy`
  // leaves it on, the closed loop turns it off.
  bool energyBookkeeping = true;
  DiscretisationCache cache;
  // The grid condition from grid_time until just before grid_until,
  // evaluated again only when an event starts, ends or ramps.
  GridCondition grid{};
  // The grid impedance in `elements`, of the parameters' (an event may
  // change it while it acts).
  double gridImpedanceScale = 1.0;
  double gridTime = std::numeric_limits<double>::quiet_NaN();   // s
  double gridUntil = std::numeric_limits<double>::quiet_NaN();  // s
  // The source of `grid` in alpha-beta as two complex amplitudes (V):
  // alpha = Re(source_alpha e^(j angle)), beta likewise.
  std::complex<double> sourceAlpha{};
  std::complex<double> sourceBeta{};
  std::complex<double> sourceZero{};  // zero sequence, likewise
  // Switching bridge: the carrier, and the converter's part of the
  // conducting topology it was taken from.
  CarrierSettings carrier;
  bool converterInputReady = false;
  NetworkTopology converterInputTopology;
  ConverterInput converterInput;
  // A measuring voltage in series with the source (admittance scans); none
  // when null. Not owned.
  SeriesInjection *injection = nullptr;
};

struct PlantCommand {
  std::array<double, 3> modulation{};  // phase references, pu of Vdc/2
  bool breakerClosed = false;
};

// What instruments at the plant would read at the present instant.
struct PlantSignals {
  double time;
  Phases sourceVoltage;         // V, grid EMF behind the impedance
  Phases gridVoltage;           // V, point of connection, grid side of the breaker
  Phases converterVoltage;      // V, filter capacitor node
  Phases converterCurrent;      // A, filter inductor, converter towards grid
  Phases gridImpedanceCurrent;  // A, in the grid impedance, towards the source
  Phases breakerCurrent;  // A, through the breaker, towards the point of connection and the grid
  Phases faultCurrent;    // A, into the fault branch
  double dcVoltage;       // V
  double activePower;     // W, PoC voltage x breaker current, exported positive
  double reactivePower;   // var, likewise, delivered positive
  double frequency;       // Hz, of the grid source
  bool breakerClosed;
  bool bridgeBlocked;
};

// Standstill: no current, capacitor discharged, DC link charged. Leaves
// energy_bookkeeping as it is.
void InitPlant(Plant *plant, const PlantParameters &parameters, std::vector<GridEvent> events);

// What a step does before the circuit moves: the grid condition, the
// breaker, the fault poles, the blocking and the topologies of the step the
// command is about to drive. AdvancePlant starts with it; calling it first
// (to sample within the step) changes nothing.
void PreparePlantStep(Plant *plant, const PlantCommand &command, double step);

// Applies the command over one controller step of `step` seconds.
void AdvancePlant(Plant *plant, const PlantCommand &command, double step);

PlantSignals MeasurePlant(const Plant &plant);
// The same, written into `out` (a loop that keeps its record in place saves
// the copy).
void MeasurePlant(const Plant &plant, PlantSignals *out);

// The switching bridge's leg states over the step that starts now, for the
// command's references (false for the average bridge or a blocked one).
bool PlanPlantStep(const Plant &plant, const PlantCommand &command, double step,
                   SwitchingPlan *plan);

// The converter's part of the conducting topology of the present breaker
// and fault state (made once per topology).
const ConverterInput &ConductingConverterInput(Plant *plant);

// Energy held in the inductors and capacitors, J.
double StoredEnergy(const Plant &plant);

}  // namespace tarvelo::sim

#endif

// Dips stated at the point of connection, made as a test rig makes them:
// an impedance divider. The series impedance is the plant's grid impedance
// (in place before, during and after the dip, as a rig's series reactor is
// once its bypass has opened); the shunt is a fault impedance at the
// connection, found so that the connection keeps the asked voltage t with
// the converter disconnected.
//
// Three phases: a shunt of the grid's X/R, Zf = Zg t / (1 - t), which keeps
// the angle (no phase jump at no load). The plant acts it out as the
// divider's Thevenin equivalent: the source at t behind t Zg while the dip
// lasts.
// Two phases: a resistance Rf in each of the pair (the plant's fault
// branch), which divides their line voltage:
//
//   |Rf / (Rf + Rg + j X)| = t   ->   Rf = (t^2 Rg + t sqrt(Rg^2 + (1 - t^2) X^2)) / (1 - t^2)
//
// and turns it too (a no-load phase jump, reported with it).
// A target of 1 pu or more is a rise of the source itself: with no current
// the connection has the source's voltage.
#ifndef TARVELO_SIM_PLANT_CONNECTION_DIP_H
#define TARVELO_SIM_PLANT_CONNECTION_DIP_H

#include <vector>

#include "grid_events.h"
#include "plant_parameters.h"

namespace tarvelo::sim {

// Fault resistance per phase (ohm) that divides the source voltage to
// `retained` (0 < retained < 1) across the grid impedance of `elements`.
double DividerResistance(const NetworkElements &elements, double frequency, double retained);
// Magnitude of the three-phase divider's shunt impedance per phase (ohm),
// of the grid's X/R.
double DividerShunt(const NetworkElements &elements, double frequency, double retained);

// The event the plant acts out: one stated at the connection becomes the
// divider (below 1 pu) or a source voltage (at 1 pu or above); any other is
// returned as it is.
GridEvent EventAtSource(const GridEvent &event, const PlantParameters &parameters);
std::vector<GridEvent> EventsAtSource(const std::vector<GridEvent> &events,
                                      const PlantParameters &parameters);

// What the point of connection keeps during one event with the converter
// disconnected (breaker open), from a run of the plant itself through the
// event's circuit until its transient has died out, read as fundamental
// phasors over the last nominal cycle.
struct NoLoadVoltage {
  // pu of nominal, in the voltage the event is stated in: the lowest phase
  // voltage for three phases (the highest for a rise), the line voltage of
  // the pair for two phases, the phase voltage for one.
  double retained = 1.0;
  double phaseJump = 0.0;  // rad, of that voltage against its healthy angle
};

// For voltage events (voltage, phase_to_phase, loss_of_voltage, fault);
// false for others (ramps and frequency events have no retained voltage).
bool EvaluateNoLoad(const GridEvent &event, const PlantParameters &parameters, NoLoadVoltage *out);

}  // namespace tarvelo::sim

#endif

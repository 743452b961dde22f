// State of the converter control: frame transforms, the voltage cascade used
// for synchronisation and the grid current loops.
#ifndef TARVELO_CONTROL_CURRENT_CONTROL_BLOCK_H
#define TARVELO_CONTROL_CURRENT_CONTROL_BLOCK_H

#include <cstdint>

#include "numeric/primitives.h"

namespace tarvelo {

// Loop units: a current loop takes an error in A and gives a voltage in V
// (gains kp in V/A, ki in V/A per fast-task call); a voltage loop takes V
// and gives A; the support loop takes pu of the rated voltage and gives A.
struct CurrentControlBlock {
  double activeCurrentDemand;          // A
  PiController currentLoopD;           // grid current d: A to V
  PiController currentLoopQ;           // grid current q: A to V
  PiController currentLoopZero;        // grid current zero sequence: A to V
  double qLoopKpNormal;                // V/A, currentLoopQ.kp outside ride-through
  double dLoopKpNormal;                // V/A, currentLoopD.kp outside ride-through
  double dLoopKiNormal;                // V/A per call, target of the d-loop ki ramp
  double qLoopKiNormal;                // V/A per call
  double faultKi;                      // V/A per call, both loops' ki under ride-through
  double faultKp;                      // V/A, both loops' kp under ride-through
  PiController voltageLoopD;           // converter voltage d: V to A
  PiController voltageLoopQ;           // converter voltage q: V to A
  PiController innerCurrentLoopD;      // converter current d: A to V
  PiController innerCurrentLoopQ;      // converter current q: A to V
  double reactiveFeedForward;          // A, handed to ride-through one call late
  double voltageRampD;                 // V, rate-limited voltage reference
  double voltageRampQ;                 // V, rate-limited voltage reference
  double gridVoltageDFiltered;         // V, for the synchronism check
  double gridVoltageQFiltered;         // V, for the synchronism check
  double converterVoltageDFiltered;    // V, for the synchronism check
  double converterVoltageQFiltered;    // V, for the synchronism check
  int32_t controlMode;                 // 0 or 1
  double decouplingReactance;          // ohm
  PiController voltageSupportLoop;     // positive-sequence voltage: pu to A
  double voltageSupportSetpoint;       // pu
  double gridFeedForwardWeightD;       // 1, share of the voltage reference against the grid voltage
  double gridFeedForwardWeightQ;       // 1, as gridFeedForwardWeightD
  int32_t currentControlCalls;         // since voltage control last ran; stops at 6001
  ClarkeStage converterVoltageClarke;  // V
  ClarkeStage converterCurrentClarke;  // A
  ParkStage converterVoltagePark;      // V, theta frame
  ParkStage converterCurrentPark;      // A, shifted frame
  InverseParkStage modulationPark;     // V; dqZero holds the modulation voltage
  ClarkeStage gridVoltageClarke;       // V
  ParkStage gridVoltagePark;           // V
  ClarkeStage referenceClarke;         // V
  ParkStage referencePark;             // V; dqZero holds the voltage reference
  InverseClarkeStage positiveSequenceClarke;  // V
  InverseClarkeStage negativeSequenceClarke;  // V
  InverseParkStage positiveSequencePark;      // V
  InverseParkStage negativeSequencePark;      // V
};

void InitCurrentControlBlock(CurrentControlBlock &block);

}  // namespace tarvelo

#endif

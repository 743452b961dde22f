// State of the converter control: frame transforms, the voltage cascade used
// for synchronisation and the grid current loops.
#ifndef TARVELO_CONTROL_CURRENT_CONTROL_BLOCK_H
#define TARVELO_CONTROL_CURRENT_CONTROL_BLOCK_H

#include <cstdint>

#include "numeric/primitives.h"

namespace tarvelo {

struct CurrentControlBlock {
  double activeCurrentDemand;  // A
  PiController currentLoopD;
  PiController currentLoopQ;
  PiController currentLoopZero;
  double qLoopKpNormal;
  double dLoopKpNormal;
  double dLoopKiNormal;  // target of the d-loop ki ramp
  double qLoopKiNormal;
  double faultKi;
  double faultKp;
  PiController voltageLoopD;
  PiController voltageLoopQ;
  PiController innerCurrentLoopD;
  PiController innerCurrentLoopQ;
  double reactiveFeedForward;  // A, handed to ride-through one call late
  double voltageRampD;         // V, rate-limited voltage reference
  double voltageRampQ;
  double gridVoltageDFiltered;  // V, for the synchronism check
  double gridVoltageQFiltered;
  double converterVoltageDFiltered;
  double converterVoltageQFiltered;
  int32_t controlMode;         // 0 or 1
  double decouplingReactance;  // ohm
  PiController voltageSupportLoop;
  double voltageSupportSetpoint;  // pu
  double gridFeedForwardWeightD;
  double gridFeedForwardWeightQ;
  int32_t currentControlCalls;  // since voltage control last ran; stops at 6001
  ClarkeStage converterVoltageClarke;
  ClarkeStage converterCurrentClarke;
  ParkStage converterVoltagePark;   // theta frame
  ParkStage converterCurrentPark;   // shifted frame
  InverseParkStage modulationPark;  // dqZero holds the modulation voltage
  ClarkeStage gridVoltageClarke;
  ParkStage gridVoltagePark;
  ClarkeStage referenceClarke;
  ParkStage referencePark;  // dqZero holds the voltage reference
  InverseClarkeStage positiveSequenceClarke;
  InverseClarkeStage negativeSequenceClarke;
  InverseParkStage positiveSequencePark;
  InverseParkStage negativeSequencePark;
};

void InitCurrentControlBlock(CurrentControlBlock &block);

}  // namespace tarvelo

#endif

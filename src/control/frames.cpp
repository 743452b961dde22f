#include "control/frames.h"

#include "control/current_control.h"
#include "control/current_control_block.h"
#include "control/enable_flags.h"
#include "control/voltage_control.h"
#include "measure/measurement.h"
#include "measure/pll.h"
#include "measure/sequence_filter.h"

namespace tarvelo {
namespace {

void Copy3(double (&to)[3], const double (&from)[3]) {
  to[0] = from[0];
  to[1] = from[1];
  to[2] = from[2];
}

void ClarkeThenPark(ClarkeStage &clarke, ParkStage &park, const double (&abc)[3], double s,
                    double c) {
  Copy3(clarke.abc, abc);
  ForwardClarke(clarke);
  Copy3(park.alphaBetaZero, clarke.alphaBetaZero);
  park.sinAngle = s;
  park.cosAngle = c;
  ForwardPark(park);
}

void InverseParkThenClarke(InverseParkStage &park, InverseClarkeStage &clarke, double d, double q,
                           double s, double c) {
  park.sinAngle = s;
  park.cosAngle = c;
  park.dqZero[0] = d;
  park.dqZero[1] = q;
  park.dqZero[2] = 0.0;
  InversePark(park);
  Copy3(clarke.alphaBetaZero, park.alphaBetaZero);
  InverseClarke(clarke);
}

}  // namespace

void UpdateVoltageReference(const SequenceFilterBlock &sf, CurrentControlBlock &cc) {
  const double s = sf.sinTheta;
  const double c = sf.cosTheta;
  const DecouplingCell &cell = sf.controlCell;
  InverseParkThenClarke(cc.positiveSequencePark, cc.positiveSequenceClarke, cell.posSeqD,
                        cell.posSeqQ, s, c);
  // The negative sequence turns the other way: minus theta.
  InverseParkThenClarke(cc.negativeSequencePark, cc.negativeSequenceClarke, cell.negSeqD,
                        cell.negSeqQ, -s, c);
  double sum[3];
  for (int k = 0; k < 3; ++k) {
    sum[k] = cc.positiveSequenceClarke.abc[k] + cc.negativeSequenceClarke.abc[k];
  }
  ClarkeThenPark(cc.referenceClarke, cc.referencePark, sum, s, c);
}

void UpdateConverterFrames(CurrentControlBlock &cc, const MeasurementBlock &m, const PllBlock &pll,
                           const EnableFlags &enableFlags, const RideThroughBlock &rideThrough,
                           const PowerControlBlock &powerControl, double activePowerDemand,
                           ProcessWideValues &shared) {
  // Phase currents rotate in the shifted frame, line voltages in the theta frame.
  ClarkeThenPark(cc.converterCurrentClarke, cc.converterCurrentPark, m.converterCurrent,
                 pll.sinThetaShifted, pll.cosThetaShifted);
  ClarkeThenPark(cc.converterVoltageClarke, cc.converterVoltagePark, m.converterLineVoltage,
                 pll.sinTheta, pll.cosTheta);

  if ((enableFlags.bits & VOLTAGE_CONTROL_ENABLE) != 0) {
    RunVoltageControl(cc, m);
  } else {
    cc.voltageRampD = 0.0;
    cc.voltageRampQ = 0.0;
    cc.voltageLoopD.integrator = 0.0;
    cc.voltageLoopQ.integrator = 0.0;
    cc.innerCurrentLoopD.integrator = 0.0;
    cc.innerCurrentLoopQ.integrator = 0.0;
  }
  if ((enableFlags.bits & CURRENT_CONTROL_ENABLE) != 0) {
    RunCurrentControl(cc, m, rideThrough, powerControl, activePowerDemand, shared);
  } else {
    cc.currentLoopD.integrator = 0.0;
    cc.currentLoopQ.integrator = 0.0;
    cc.currentLoopZero.integrator = 0.0;
    cc.voltageSupportLoop.integrator = 0.0;
    cc.voltageSupportLoop.output = 0.0;
  }
  // With neither control running the modulation voltage of the last call
  // that ran one is transformed again.
  cc.modulationPark.sinAngle = pll.sinThetaShifted;
  cc.modulationPark.cosAngle = pll.cosThetaShifted;
  InversePark(cc.modulationPark);
}

void UpdateGridFrame(CurrentControlBlock &cc, const MeasurementBlock &m, const PllBlock &pll) {
  ClarkeThenPark(cc.gridVoltageClarke, cc.gridVoltagePark, m.gridLineVoltageCopy, pll.sinTheta,
                 pll.cosTheta);
  LowPass(cc.gridVoltageDFiltered, cc.gridVoltagePark.dqZero[0], VOLTAGE_FILTER_GAIN);
  LowPass(cc.gridVoltageQFiltered, cc.gridVoltagePark.dqZero[1], VOLTAGE_FILTER_GAIN);
  LowPass(cc.converterVoltageDFiltered, cc.converterVoltagePark.dqZero[0], VOLTAGE_FILTER_GAIN);
  LowPass(cc.converterVoltageQFiltered, cc.converterVoltagePark.dqZero[1], VOLTAGE_FILTER_GAIN);
}

}  // namespace tarvelo

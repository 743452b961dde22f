#include "control/voltage_control.h"

#include "control/current_control_block.h"
#include "measure/measurement.h"
#include "numeric/primitives.h"

namespace tarvelo {

namespace {
constexpr double VOLTAGE_RAMP_STEP = 0.48;  // V per call
}

void RunVoltageControl(CurrentControlBlock &cc, const MeasurementBlock &m) {
  cc.currentControlCalls = 0;
  const double *reference = cc.referencePark.dqZero;
  RateLimit(cc.voltageRampD, reference[0], VOLTAGE_RAMP_STEP);
  RateLimit(cc.voltageRampQ, reference[1], VOLTAGE_RAMP_STEP);
  const double *voltage = cc.converterVoltagePark.dqZero;
  const double *current = cc.converterCurrentPark.dqZero;
  cc.voltageLoopD.reference = cc.voltageRampD;
  cc.voltageLoopD.feedback = voltage[0];
  RunPiController(cc.voltageLoopD);
  cc.voltageLoopQ.reference = cc.voltageRampQ;
  cc.voltageLoopQ.feedback = voltage[1];
  RunPiController(cc.voltageLoopQ);
  cc.innerCurrentLoopD.reference = cc.voltageLoopD.output;
  cc.innerCurrentLoopD.feedback = current[0];
  RunPiController(cc.innerCurrentLoopD);
  cc.innerCurrentLoopQ.reference = cc.voltageLoopQ.output;
  cc.innerCurrentLoopQ.feedback = current[1];
  RunPiController(cc.innerCurrentLoopQ);
  // Line-voltage feed-forward scaled to phase scale, in per unit of the DC link.
  double *modulation = cc.modulationPark.dqZero;
  modulation[0] =
      (voltage[0] * INV_SQRT3_SINGLE + cc.innerCurrentLoopD.output) * m.inverseDcLinkVoltage;
  modulation[1] =
      (voltage[1] * INV_SQRT3_SINGLE + cc.innerCurrentLoopQ.output) * m.inverseDcLinkVoltage;
  modulation[2] = 0.0;
}

}  // namespace tarvelo

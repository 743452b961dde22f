// The blocks grid current control reads, at their initial values, with the
// process-wide support-settling state set to its load values.
#ifndef TARVELO_TESTS_CONTROL_CURRENT_CONTROL_RIG_H
#define TARVELO_TESTS_CONTROL_CURRENT_CONTROL_RIG_H

#include "control/current_control.h"
#include "control/frames.h"
#include "frame/controller.h"
#include "ridethrough/references.h"
#include "shared/process_wide_values.h"

namespace tarvelo::testing {

struct CurrentControlRig {
  CurrentControlBlock block{};
  MeasurementBlock measurement{};
  RideThroughBlock rideThrough{};
  PowerControlBlock power{};
  DispatchBlock dispatch{};

  CurrentControlRig() {
    InitCurrentControlBlock(block);
    InitRideThroughBlock(rideThrough);
    InitPowerControlBlock(power);
    measurement.inverseDcLinkVoltage = 1.0 / 1150.0;
    measurement.meanLineVoltageRms = 690.0;
    processWideValues.previousRideThroughActive = 0;
    processWideValues.supportSettledCount = 0;
    processWideValues.supportUnsettledCount = 0;
    processWideValues.supportHold = 0;
    processWideValues.lastEventLowVoltage = 1;
  }

  // The unclamped per-unit voltage current control derives for the support
  // loop.
  double SupportVoltage() const {
    return rideThrough.posSeqVoltageD * rideThrough.inverseRatedVoltage * 0.5773502588272095;
  }
  void SetGridVoltage(double posSeqVoltageD) {
    rideThrough.posSeqVoltageD = posSeqVoltageD;
    rideThrough.inverseRatedVoltage = 0.0014492753623188406;
  }

  void Run() {
    RunCurrentControl(block, measurement, rideThrough, power, dispatch.activePowerDemand,
                      processWideValues);
  }
  void Run(int calls) {
    for (int i = 0; i < calls; ++i) Run();
  }
};

}  // namespace tarvelo::testing

#endif

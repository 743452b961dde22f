// The step and its fixed-phase task schedule. This is the one place where
// the order of the controller's operations is written down, and where the
// values every instance of the process shares are handed to the operations
// that read or write them (the argument `shared`).
#include "frame/scheduler.h"

#include "control/enable_flags.h"
#include "control/frames.h"
#include "control/modulation.h"
#include "frame/controller.h"
#include "measure/measurement.h"
#include "measure/pll.h"
#include "measure/sequence_filter.h"
#include "power/power_control.h"
#include "protection/protection.h"
#include "ridethrough/references.h"
#include "sequence/aux_sequence.h"
#include "sequence/sequencer.h"
#include "shared/process_wide_values.h"

namespace tarvelo {

namespace {

void RunFastTaskWith(ConverterController &c, ProcessWideValues &shared) {
  if (*c.phase6 != FAST_TASK_PHASE) return;
  MeasurementBlock &measurement = *c.measurement;
  PllBlock &pll = *c.pll;
  CurrentControlBlock &currentControl = *c.currentControl;
  AccumulateLineStatistics(measurement);
  // The window length follows the frequency of the previous update.
  UpdateStatisticsWindow(measurement, pll);
  UpdatePll(pll, measurement);
  // Sees the fault flag of the previous fast task.
  UpdateControlEnables(*c.enableFlags, *c.sequencer, currentControl, shared);
  UpdateSequenceFilters(*c.sequenceFilter, measurement, pll, currentControl.controlMode);
  // Reads the current loops' references of the previous fast task.
  UpdateRideThrough(*c.rideThrough, *c.sequenceFilter, currentControl, *c.powerControl,
                    *c.sequencer, shared);
  UpdateVoltageReference(*c.sequenceFilter, currentControl);
  // Current control uses the grid voltage d/q of the previous fast task:
  // the grid frame is updated only after it.
  UpdateConverterFrames(currentControl, measurement, pll, *c.enableFlags, *c.rideThrough,
                        *c.powerControl, c.dispatch->activePowerDemand, shared);
  UpdateGridFrame(currentControl, measurement, pll);
  UpdateModulation(*c.modulation, currentControl, *c.enableFlags, *c.protection,
                   c.dispatch->activePowerDemand);
  CombineFaultWords(*c.protection, *c.sequencer);
}

void RunPowerTaskWith(ConverterController &c, const ProcessWideValues &shared) {
  if (*c.phase20 != POWER_TASK_PHASE) return;
  UpdatePowerControl(*c.powerControl, *c.enableFlags, *c.dispatch, *c.measurement, *c.rideThrough);
  // The enables read the bit back at the next fast task.
  if (shared.startupWindowActive == 1) {
    c.sequencer->controlBits |= STARTUP_WINDOW;
  } else {
    c.sequencer->controlBits &= static_cast<uint8_t>(~STARTUP_WINDOW);
  }
}

}  // namespace

void RunFastTask(ConverterController &c) { RunFastTaskWith(c, processWideValues); }

void RunPowerTask(ConverterController &c) { RunPowerTaskWith(c, processWideValues); }

void RunSlowTask(ConverterController &c) {
  if (*c.phase200 != SLOW_TASK_PHASE) return;
  ComputeLineVoltageRms(*c.measurement);
  UpdateMainSequence(*c.sequencer, *c.auxSequence);
  UpdateAuxSequence(*c.auxSequence, *c.sequencer);
  UpdateConnectCommand(*c.auxSequence);
  CheckSynchronism(*c.auxSequence, *c.currentControl, *c.sequencer);
  CheckVoltageLimits(*c.protection, *c.currentControl, *c.rideThrough);
  // Not a number counts as not above 0.5.
  if (c.rideThrough->voltagePu > 0.5) {
    CheckFrequencyLimits(*c.protection, *c.currentControl, *c.pll, c.dispatch->activePowerDemand);
  }
}

void RunSettingsTask(ConverterController &c) {
  if (*c.phase10000 != SETTINGS_TASK_PHASE) return;
  RefreshRideThroughSettings(*c.rideThrough, *c.sequencer, *c.currentControl);
}

void AdvanceTaskCounters(ConverterController &c) {
  const auto advance = [](int32_t &phase, int32_t modulus) {
    phase += 1;
    if (phase >= modulus) phase = 0;
  };
  advance(*c.phase6, 6);
  advance(*c.phase20, 20);
  advance(*c.phase200, 200);
  advance(*c.phase10000, 10000);
}

int32_t StepController(ConverterController &c, ProcessWideValues &shared, const double *inputs,
                       double *outputs, int32_t storageFlag, uint32_t *storage) {
  ScaleInputs(c, inputs);
  RunFastTaskWith(c, shared);
  RunPowerTaskWith(c, shared);
  RunSlowTask(c);
  RunSettingsTask(c);
  AdvanceTaskCounters(c);
  MapOutputs(c, outputs);
  if (storageFlag == 1 && *c.storageRestored == 0) {
    storage[0] = c.savedStorageWord0;
    storage[1] = c.savedStorageWord1;
    *c.storageRestored = 1;
  }
  return 0;
}

int32_t StepController(ConverterController &c, const double *inputs, double *outputs,
                       int32_t storageFlag, uint32_t *storage) {
  return StepController(c, processWideValues, inputs, outputs, storageFlag, storage);
}

}  // namespace tarvelo

// The whole state of one controller instance: its blocks, each a separate
// zero-filled record, the task counters and the two saved storage words.
// Includes the step (scheduler.h) and the I/O vectors (io_vectors.h), so
// that this header is all a host of the record needs.
#ifndef TARVELO_FRAME_CONTROLLER_H
#define TARVELO_FRAME_CONTROLLER_H

#include <cstdint>

#include "control/current_control_block.h"
#include "control/enable_flags.h"
#include "control/modulation.h"
#include "measure/measurement.h"
#include "measure/pll.h"
#include "measure/sequence_filter.h"
#include "power/dispatch.h"
#include "power/power_control.h"
#include "protection/protection.h"
#include "ridethrough/ride_through.h"
#include "sequence/aux_sequence.h"
#include "sequence/sequencer.h"

namespace tarvelo {

struct ConverterController {
  MeasurementBlock *measurement;
  PllBlock *pll;
  EnableFlags *enableFlags;
  CurrentControlBlock *currentControl;
  ModulationBlock *modulation;
  SequenceFilterBlock *sequenceFilter;
  DispatchBlock *dispatch;
  PowerControlBlock *powerControl;
  RideThroughBlock *rideThrough;
  SequencerBlock *sequencer;
  ProtectionBlock *protection;
  AuxSequenceBlock *auxSequence;
  int32_t *phase6;           // step counter, 0..5
  int32_t *phase20;          // step counter, 0..19
  int32_t *phase200;         // step counter, 0..199
  int32_t *phase10000;       // step counter, 0..9999
  int32_t *storageRestored;  // 1 once storage words 0 and 1 are written back
  uint32_t savedStorageWord0;
  uint32_t savedStorageWord1;
};

// Builds a controller with every block in its initial state and the
// parameters applied. Stores null in *controllerOut when memory cannot be
// obtained; the result is 0 in any case.
int32_t CreateController(ConverterController **controllerOut, const double *parameters,
                         int32_t storageFlag, const uint32_t *storage);
void InitializeController(ConverterController &controller);
// Prints the termination message, then releases every block and the record.
int32_t ReleaseController(ConverterController *controller);
// Releases every block and the record, without a message: for a host layer
// that replaces an instance's controller by a fresh one.
void DestroyController(ConverterController *controller);

}  // namespace tarvelo

#include "frame/io_vectors.h"
#include "frame/scheduler.h"

#endif

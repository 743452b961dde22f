// The plant between two controller steps: its instruments at any instants
// within the step a command is about to drive, from the exact solution (the
// matrix exponential over each piece between sub-step boundaries, switching
// instants and sampling instants). For waveforms at the solver's own
// resolution around an event, and for tests that integrate power exactly.
#ifndef TARVELO_SIM_PLANT_STEP_SAMPLES_H
#define TARVELO_SIM_PLANT_STEP_SAMPLES_H

#include <vector>

#include "plant.h"

namespace tarvelo::sim {

struct StepSample {
  double offset;         // s from the step's start
  PlantSignals signals;  // signals.time = step start + offset
  Phases bridgeVoltage;  // V, each leg against the DC midpoint (blocked: what the diodes set)
  // V, the grid source as the solver takes it, linear between its values
  // at the sub-step ends (signals.source_voltage is the sine itself);
  // without the zero sequence, which drives no current.
  Phases solverSource;
};

// Samples at `offsets` (ascending, within [0, step]; others are skipped)
// of the step from the plant's present state under `command`, without
// advancing the plant. Within a sub-step the model is the plant's own
// (source linear, the bridge's legs or diodes as the step sets them); a
// blocked bridge's diodes commutate at the sub-step ends, as in the plant.
// A fault pole waiting for its current zero is shown in place for the
// whole step, and a DC-link capacitor at its voltage of the step's start.
void SamplePlantStep(Plant *plant, const PlantCommand &command, double step,
                     const std::vector<double> &offsets, std::vector<StepSample> *out);

}  // namespace tarvelo::sim

#endif

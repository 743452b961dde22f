#include "series_injection.h"

#include "plant.h"

namespace tarvelo::sim {

void AddInjectionResponse(Plant *plant, SeriesInjection *injection, double step) {
  PlantState &s = plant->state;
  if (s.bridgeBlocked) ++injection->blockedSteps;
  if (injection->caches.size() != injection->tones.size())
    injection->caches.resize(injection->tones.size());
  const int substeps = static_cast<int>(plant->parameters.substeps);
  const NetworkTopology &topology = plant->cache.entries[plant->cache.conducting].topology;
  // The tone's turn since `startStep`, from the step count (no running sum).
  const double elapsed = static_cast<double>(s.steps - injection->startStep) * step;
  for (std::size_t k = 0; k < injection->tones.size(); ++k) {
    const InjectionTone &tone = injection->tones[k];
    DiscretisationCache &cache = injection->caches[k];
    PrepareDiscretisation(&cache, step, substeps);
    SetSourceTurn(&cache, tone.omega * cache.substep);
    const std::size_t entry = EntryFor(&cache, plant->elements, topology);
    const std::complex<double> turn = std::polar(1.0, tone.omega * elapsed);
    AxisState alpha{0.0, 0.0, 0.0}, beta{0.0, 0.0, 0.0};
    AdvanceWholeStep(StepMapFor(&cache, entry), &alpha, &beta, tone.alpha * turn, tone.beta * turn,
                     AlphaBeta{0.0, 0.0});
    s.alpha.gridCurrent += alpha.gridCurrent;
    s.alpha.inductorCurrent += alpha.inductorCurrent;
    s.alpha.capacitorVoltage += alpha.capacitorVoltage;
    s.beta.gridCurrent += beta.gridCurrent;
    s.beta.inductorCurrent += beta.inductorCurrent;
    s.beta.capacitorVoltage += beta.capacitorVoltage;
  }
}

}  // namespace tarvelo::sim

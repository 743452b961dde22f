// A small voltage in series with the grid source, for measuring the
// admittance at the point of connection: a few rotating components, each
// Re(alpha e^(j omega t)) on alpha and Re(beta e^(j omega t)) on beta.
//
// The network between topology changes is linear, so the response to these
// components is added to the state after the plant has moved over the step:
// each component's own whole-step map (the one the source uses, made for its
// frequency) applied to a state at rest. The plant's own path, fast or by
// sub-steps, stays as it is.
#ifndef TARVELO_SIM_PLANT_SERIES_INJECTION_H
#define TARVELO_SIM_PLANT_SERIES_INJECTION_H

#include <complex>
#include <vector>

#include "discretisation.h"

namespace tarvelo::sim {

struct Plant;

struct InjectionTone {
  std::complex<double> alpha;  // V, amplitude at `start`
  std::complex<double> beta;   // V, amplitude at `start`
  double omega = 0.0;          // rad/s; negative turns the other way
};

struct SeriesInjection {
  std::vector<InjectionTone> tones;
  long startStep = 0;  // plant step the amplitudes refer to
  // One cache per tone: the maps depend on the tone's frequency.
  std::vector<DiscretisationCache> caches;
  // Steps over which the bridge was blocked: a blocked bridge's diodes are
  // not linear, so the response added there is not exact.
  long blockedSteps = 0;
};

// Adds the tones' response over the step that starts at the plant's present
// instant; called by AdvancePlant once the circuit has moved, before the
// power meters read it.
void AddInjectionResponse(Plant *plant, SeriesInjection *injection, double step);

}  // namespace tarvelo::sim

#endif

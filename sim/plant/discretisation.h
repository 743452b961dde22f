// The exact discretisation of the filter network, kept per topology: the
// transition over one sub-step, and the sub-steps of a whole controller step
// composed into one map.
//
// While the bridge modulates from a stiff DC link the converter voltage is
// the same on every sub-step and the source samples are the real parts of
// one complex amplitude turned by e^(j k turn), so N sub-steps are one linear
// map of the state, that amplitude and the converter voltage. Applying it
// costs what a single sub-step does and gives what the N sub-steps give, up
// to rounding: the sub-step length keeps its meaning, its cost goes.
#ifndef TARVELO_SIM_PLANT_DISCRETISATION_H
#define TARVELO_SIM_PLANT_DISCRETISATION_H

#include <array>
#include <complex>
#include <cstddef>
#include <vector>

#include "filter_network.h"

namespace tarvelo::sim {

// A whole step's map. Columns: the six states, the real and the imaginary
// part of the source amplitude (alpha, beta) at the step's start, the
// converter voltage (alpha, beta); stored by columns, each state summing its
// terms in column order.
struct StepMatrix {
  std::array<std::array<double, 6>, 12> columns{};
  // Without a fault between two phases, alpha and beta follow the same
  // equations apart: the map is then one 3 x 6 block on either axis, and the
  // two axes go through it side by side. The sums are those of the full map
  // less its zero terms.
  bool axesAlike = false;
  std::array<std::array<double, 3>, 6> alike{};  // [column][row], per axis
};
using InputColumns = std::array<std::array<double, 2>, 6>;

// What composing the sub-steps gives before the source's frequency is known.
struct ComposedSubsteps {
  std::array<std::array<double, 6>, 6> state{};  // transition^N
  InputColumns converter{};
  std::vector<InputColumns> sourceSamples;  // weight of the source sample k = 0..N
};

struct DiscretisedTopology {
  NetworkTopology topology;
  AugmentedMatrix transition{};  // one sub-step
  bool composed = false;         // `parts` built
  ComposedSubsteps parts;
  double stepTurn = 0.0;  // rad per sub-step `step` was made for
  bool stepReady = false;
  StepMatrix step{};
};

// Which breaker and fault state the topology pair in use belongs to. Compared
// field by field with the plant's own: a key assembled per step would be
// written as bytes and read back whole, which the processor cannot forward.
struct TopologyKey {
  bool breakerClosed = false;
  std::array<bool, 3> faultPoles{false, false, false};
  double faultResistance = 0.0;  // ohm

  bool Matches(bool breaker, const std::array<bool, 3> &poles, double resistance) const {
    return breakerClosed == breaker && faultPoles[0] == poles[0] && faultPoles[1] == poles[1] &&
           faultPoles[2] == poles[2] && faultResistance == resistance;
  }
};

struct DiscretisationCache {
  double step = 0.0;     // s, controller step
  int substeps = 0;      // per controller step
  double substep = 0.0;  // s
  std::vector<DiscretisedTopology> entries;
  // The pair for the present breaker and fault state, looked up again only
  // when that state changes: bridge conducting, and blocked with every diode
  // off (inductor open).
  bool pairReady = false;
  TopologyKey pairKey;
  std::size_t conducting = 0;    // index into entries
  std::size_t openInductor = 0;  // index into entries
  // e^(j k turn), k = 0..substeps: the source's turn from the step's start
  // to each sub-step boundary, recomputed only when the frequency changes.
  double turn = 0.0;  // rad per sub-step
  bool turnReady = false;
  std::vector<std::complex<double>> rotations;
};

// The slow halves of the functions below, out of line.
void ResetDiscretisation(DiscretisationCache *cache, double step, int substeps);
void ComputeSourceTurn(DiscretisationCache *cache, double turn);
void FindTopologies(DiscretisationCache *cache, const NetworkElements &elements, bool breakerClosed,
                    const std::array<bool, 3> &faultPoles, double faultResistance);
void RebuildStepMap(DiscretisationCache *cache, std::size_t entry);

// The entry for `topology`, discretised on first use.
std::size_t EntryFor(DiscretisationCache *cache, const NetworkElements &elements,
                     const NetworkTopology &topology);

// Each of these runs on every step and nearly always finds nothing to do:
// the check is inline, the work is not.

// Empties the cache if it was made for another step or sub-step count.
inline void PrepareDiscretisation(DiscretisationCache *cache, double step, int substeps) {
  if (cache->step != step || cache->substeps != substeps)
    ResetDiscretisation(cache, step, substeps);
}

// Makes `rotations` those of `turn` radians per sub-step.
inline void SetSourceTurn(DiscretisationCache *cache, double turn) {
  if (!cache->turnReady || cache->turn != turn) ComputeSourceTurn(cache, turn);
}

// Sets the topology pair for this breaker and fault state.
inline void SelectTopologies(DiscretisationCache *cache, const NetworkElements &elements,
                             bool breakerClosed, const std::array<bool, 3> &faultPoles,
                             double faultResistance) {
  if (!cache->pairReady || !cache->pairKey.Matches(breakerClosed, faultPoles, faultResistance)) {
    FindTopologies(cache, elements, breakerClosed, faultPoles, faultResistance);
  }
}

// The conducting topology of this state if the cache holds it in use, else
// null.
inline const NetworkTopology *CachedConductingTopology(const DiscretisationCache &cache,
                                                       bool breakerClosed,
                                                       const std::array<bool, 3> &faultPoles,
                                                       double faultResistance) {
  if (!cache.pairReady || !cache.pairKey.Matches(breakerClosed, faultPoles, faultResistance))
    return nullptr;
  return &cache.entries[cache.conducting].topology;
}

// The whole-step map of an entry for the present turn.
inline const StepMatrix &StepMapFor(DiscretisationCache *cache, std::size_t entry) {
  const DiscretisedTopology &e = cache->entries[entry];
  if (!e.stepReady || e.stepTurn != cache->turn) RebuildStepMap(cache, entry);
  return cache->entries[entry].step;
}

// One controller step by the whole-step map: `source` is the complex
// amplitude of the source (alpha, beta) at the step's start, so that the
// source is Re(source e^(j omega t)) with t from the step's start.
void AdvanceWholeStep(const StepMatrix &map, AxisState *alpha, AxisState *beta,
                      std::complex<double> sourceAlpha, std::complex<double> sourceBeta,
                      const AlphaBeta &converter);

}  // namespace tarvelo::sim

#endif

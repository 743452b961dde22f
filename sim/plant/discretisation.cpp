/*
 * Builds, caches and applies the exact discretisation of the filter network. EntryFor turns a
 * topology's continuous matrix into its one-sub-step transition; Compose folds N sub-steps of it
 * into P^N, one weight per source sample and one converter weight; BuildStepMap folds those sample
 * weights against the cached rotations into amplitude columns. ResetDiscretisation clears
 * everything the other functions fill, so a new step or sub-step count must be prepared before
 * turns, topologies or step maps are set. AdvanceWholeStep applies the resulting map, on paired
 * alpha-beta lanes when the axes decouple.
 */
#include "discretisation.h"

#include <cmath>

namespace tarvelo::sim {
namespace {

// Columns of the augmented state (filter_network.h): source voltage at the
// sub-step's start, its slope, converter voltage.
constexpr int kSourceColumn = 6;
constexpr int kSlopeColumn = 8;
constexpr int kConverterColumn = 10;

using StateMatrix = std::array<std::array<double, 6>, 6>;

// Plain row-by-column product; Compose only multiplies powers of one matrix, so factor order does
// not change the result.
StateMatrix Product(const StateMatrix &a, const StateMatrix &b) {
  StateMatrix r{};
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 6; ++k)
      for (int j = 0; j < 6; ++j) r[i][j] += a[i][k] * b[k][j];
  return r;
}

// r += a x columns
void AddProduct(InputColumns *r, const StateMatrix &a, const InputColumns &columns) {
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 6; ++k)
      for (int j = 0; j < 2; ++j) (*r)[i][j] += a[i][k] * columns[k][j];
}

// Two adjacent columns of the transition, rows 0 to 5: one input's alpha and beta weights on the
// six circuit states.
InputColumns ColumnsOf(const AugmentedMatrix &t, int first) {
  InputColumns c{};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 2; ++j) c[i][j] = t[i][first + j];
  return c;
}

// Sub-step n: x(n+1) = P x(n) + S s(n) + L (s(n+1) - s(n)) / h + C v, with P,
// S, L, C the blocks of the transition. Over N sub-steps
//   x(N) = P^N x(0) + sum_k E(k) s(k) + sum_m P^m C v,
//   E(k) = P^(N-1-k) (S - L/h) for k < N, plus P^(N-k) L/h for k > 0.
ComposedSubsteps Compose(const AugmentedMatrix &t, int substeps, double substep) {
  StateMatrix p{};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) p[i][j] = t[i][j];
  const InputColumns source = ColumnsOf(t, kSourceColumn);
  const InputColumns slope = ColumnsOf(t, kSlopeColumn);
  const InputColumns converter = ColumnsOf(t, kConverterColumn);
  InputColumns atStart{}, atEnd{};
  // The slope column multiplies (s(n+1) - s(n)) / h, so it splits into L/h on the end sample and S
  // - L/h on the start sample.
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 2; ++j) {
      atEnd[i][j] = slope[i][j] / substep;
      atStart[i][j] = source[i][j] - atEnd[i][j];
    }

  ComposedSubsteps c;
  c.sourceSamples.assign(static_cast<std::size_t>(substeps) + 1, InputColumns{});
  StateMatrix power{};  // P^m
  for (int i = 0; i < 6; ++i) power[i][i] = 1.0;
  // Pass m adds P^m times each weight, sub-step N-1-m feeding samples N-1-m and N-m. With N = 2,
  // sample 1 gets S - L/h from m = 0 and P L/h from m = 1, as E(1) above.
  for (int m = 0; m < substeps; ++m) {
    AddProduct(&c.sourceSamples[static_cast<std::size_t>(substeps - 1 - m)], power, atStart);
    AddProduct(&c.sourceSamples[static_cast<std::size_t>(substeps - m)], power, atEnd);
    AddProduct(&c.converter, power, converter);
    power = Product(power, p);
  }
  // After N passes power is P^N, the state's own weight over the whole step.
  c.state = power;
  return c;
}

// Source sample k is Re(a e^(j k turn)) = Re(a) cos(k turn) - Im(a) sin(k turn).
StepMatrix BuildStepMap(const ComposedSubsteps &c,
                        const std::vector<std::complex<double>> &rotations) {
  StepMatrix step;
  auto &m = step.columns;
  for (int i = 0; i < 6; ++i) {
    // Stored transposed, so columns[j] holds every state's weight on input j.
    for (int j = 0; j < 6; ++j) m[j][i] = c.state[i][j];
    for (int j = 0; j < 2; ++j) {
      // Sample weights summed against cos(k turn) for the amplitude's real part and -sin(k turn)
      // for its imaginary part; rotations needs substeps + 1 entries, one per sample.
      double real = 0.0, imaginary = 0.0;
      for (std::size_t k = 0; k < c.sourceSamples.size(); ++k) {
        real += c.sourceSamples[k][i][j] * rotations[k].real();
        imaginary -= c.sourceSamples[k][i][j] * rotations[k].imag();
      }
      m[6 + j][i] = real;
      m[8 + j][i] = imaginary;
      m[10 + j][i] = c.converter[i][j];
    }
  }
  // Alpha sits at even places, beta at odd ones.
  step.axesAlike = true;
  // Column pair (2c, 2c+1) against row pair (2r, 2r+1): alike only where alpha-alpha equals
  // beta-beta exactly and both cross terms are zero; alike keeps the alpha-alpha value.
  for (int column = 0; column < 6; ++column) {
    for (int row = 0; row < 3; ++row) {
      const double a = m[2 * column][2 * row];
      step.alike[column][row] = a;
      if (m[2 * column + 1][2 * row + 1] != a || m[2 * column + 1][2 * row] != 0.0 ||
          m[2 * column][2 * row + 1] != 0.0) {
        step.axesAlike = false;
      }
    }
  }
  return step;
}

// Two doubles side by side, alpha and beta: each lane rounds as a scalar
// operation does.
typedef double Pair __attribute__((vector_size(16)));

}  // namespace

// Assigning a fresh cache clears entries, turnReady and pairReady, so topologies, rotations and
// step maps are all built again on later calls.
void ResetDiscretisation(DiscretisationCache *cache, double step, int substeps) {
  *cache = DiscretisationCache{};
  cache->step = step;
  cache->substeps = substeps;
  cache->substep = step / substeps;
}

void ComputeSourceTurn(DiscretisationCache *cache, double turn) {
  cache->turn = turn;
  cache->turnReady = true;
  // One rotation per sub-step boundary, matching the size of each entry's sourceSamples.
  cache->rotations.resize(static_cast<std::size_t>(cache->substeps) + 1);
  // Each from its own angle, so that no product's rounding accumulates.
  for (std::size_t k = 0; k < cache->rotations.size(); ++k) {
    cache->rotations[k] = std::polar(1.0, turn * static_cast<double>(k));
  }
}

std::size_t EntryFor(DiscretisationCache *cache, const NetworkElements &elements,
                     const NetworkTopology &topology) {
  for (std::size_t k = 0; k < cache->entries.size(); ++k) {
    // Linear search by topology equality; entries only grow until a reset, so returned indices
    // stay valid though references into the vector may not.
    if (cache->entries[k].topology == topology) return k;
  }
  // Scaling by the sub-step makes the exponential the transition over one sub-step.
  AugmentedMatrix m = BuildAugmentedMatrix(elements, topology);
  for (auto &row : m)
    for (double &v : row) v *= cache->substep;
  DiscretisedTopology entry;
  entry.topology = topology;
  entry.transition = Exponential(m);
  cache->entries.push_back(std::move(entry));
  return cache->entries.size() - 1;
}

void FindTopologies(DiscretisationCache *cache, const NetworkElements &elements, bool breakerClosed,
                    const std::array<bool, 3> &faultPoles, double faultResistance) {
  // Two entries per breaker and fault state, differing only in inductorOpen: bridge conducting and
  // inductor open.
  const Conductance fault = FaultConductance(faultPoles, faultResistance);
  cache->conducting =
      EntryFor(cache, elements, MakeTopology(elements, breakerClosed, false, fault));
  cache->openInductor =
      EntryFor(cache, elements, MakeTopology(elements, breakerClosed, true, fault));
  cache->pairKey = {breakerClosed, faultPoles, faultResistance};
  cache->pairReady = true;
}

void RebuildStepMap(DiscretisationCache *cache, std::size_t index) {
  DiscretisedTopology &entry = cache->entries[index];
  // Composition depends only on the transition and sub-step count, so it runs once per entry; only
  // the fold against the rotations is redone when the turn changes.
  if (!entry.composed) {
    entry.parts = Compose(entry.transition, cache->substeps, cache->substep);
    entry.composed = true;
  }
  entry.step = BuildStepMap(entry.parts, cache->rotations);
  entry.stepTurn = cache->turn;
  entry.stepReady = true;
}

void AdvanceWholeStep(const StepMatrix &map, AxisState *alpha, AxisState *beta,
                      std::complex<double> sourceAlpha, std::complex<double> sourceBeta,
                      const AlphaBeta &converter) {
  // Each alike coefficient multiplies both lanes, so alpha and beta pass through one 3 x 6 block
  // together.
  if (map.axesAlike) {
    const Pair y[6] = {Pair{alpha->gridCurrent, beta->gridCurrent},
                       Pair{alpha->inductorCurrent, beta->inductorCurrent},
                       Pair{alpha->capacitorVoltage, beta->capacitorVoltage},
                       Pair{sourceAlpha.real(), sourceBeta.real()},
                       Pair{sourceAlpha.imag(), sourceBeta.imag()},
                       Pair{converter.alpha, converter.beta}};
    Pair next[3] = {};
    for (int j = 0; j < 6; ++j)
      for (int i = 0; i < 3; ++i) next[i] += map.alike[j][i] * y[j];
    *alpha = {next[0][0], next[1][0], next[2][0]};
    *beta = {next[0][1], next[1][1], next[2][1]};
    return;
  }
  // Otherwise the full 12-column map, in StepMatrix's column order.
  const double y[12] = {alpha->gridCurrent,    beta->gridCurrent,       alpha->inductorCurrent,
                        beta->inductorCurrent, alpha->capacitorVoltage, beta->capacitorVoltage,
                        sourceAlpha.real(),    sourceBeta.real(),       sourceAlpha.imag(),
                        sourceBeta.imag(),     converter.alpha,         converter.beta};
  double next[6] = {};
  for (int j = 0; j < 12; ++j)
    for (int i = 0; i < 6; ++i) next[i] += map.columns[j][i] * y[j];
  *alpha = {next[0], next[2], next[4]};
  *beta = {next[1], next[3], next[5]};
}

}  // namespace tarvelo::sim

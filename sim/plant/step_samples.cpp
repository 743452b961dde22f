#include "step_samples.h"

#include <cmath>

#include "converter_bridge.h"
#include "diode_commutation.h"
#include "small_matrix.h"

namespace tarvelo::sim {
namespace {

AlphaBeta SourceAt(const Plant &plant, std::complex<double> turn) {
  auto re = [](std::complex<double> a, std::complex<double> b) {
    return a.real() * b.real() - a.imag() * b.imag();
  };
  return {re(plant.sourceAlpha, turn), re(plant.sourceBeta, turn)};
}

// e^(M t) of one topology, kept for the last length asked (most pieces of a
// fine record are one sampling interval long).
struct PieceMaps {
  AugmentedMatrix continuous{};
  double length = -1.0;
  AugmentedMatrix map{};

  const AugmentedMatrix &For(double t) {
    if (t != length) {
      AugmentedMatrix scaled = continuous;
      for (auto &row : scaled)
        for (double &v : row) v *= t;
      map = Exponential(scaled);
      length = t;
    }
    return map;
  }
};

}  // namespace

void SamplePlantStep(Plant *plant, const PlantCommand &command, double step,
                     const std::vector<double> &offsets, std::vector<StepSample> *out) {
  out->clear();
  PreparePlantStep(plant, command, step);
  const PlantState start = plant->state;
  const DiscretisationCache &cache = plant->cache;
  const int substeps = cache.substeps;
  const double h = cache.substep;
  const NetworkElements &e = plant->elements;
  const NetworkTopology &conducting = cache.entries[cache.conducting].topology;
  PieceMaps maps[2];
  maps[0].continuous = BuildAugmentedMatrix(e, conducting);
  maps[1].continuous = BuildAugmentedMatrix(e, cache.entries[cache.openInductor].topology);

  SwitchingPlan plan;
  const bool switching = PlanPlantStep(*plant, command, step, &plan);
  std::array<int, 3> legs = plan.initial;
  int next = 0;
  const double omega = 2.0 * 3.141592653589793 * plant->grid.frequency;

  double x[6] = {start.alpha.gridCurrent,      start.beta.gridCurrent,
                 start.alpha.inductorCurrent,  start.beta.inductorCurrent,
                 start.alpha.capacitorVoltage, start.beta.capacitorVoltage};
  std::size_t k = 0;
  while (k < offsets.size() && offsets[k] < 0.0) ++k;

  for (int n = 0; n < substeps; ++n) {
    const double from = n * h;
    const double to = n + 1 == substeps ? step : (n + 1) * h;
    const AlphaBeta sourceStart = SourceAt(*plant, start.anglePhasor * cache.rotations[n]);
    const AlphaBeta sourceEnd = SourceAt(*plant, start.anglePhasor * cache.rotations[n + 1]);
    const AlphaBeta slope{(sourceEnd.alpha - sourceStart.alpha) / h,
                          (sourceEnd.beta - sourceStart.beta) / h};

    const AxisState a{x[0], x[2], x[4]}, b{x[1], x[3], x[5]};
    const Phases node =
        start.bridgeBlocked ? ToPhases(FilterNodeVoltage(e, conducting, a, b)) : Phases{};
    BridgeVoltage bridge =
        ComputeBridgeVoltage(command.modulation, start.dcVoltage, ToPhases(AlphaBeta{x[2], x[3]}),
                             node, e.filterResistance);
    if (bridge.allOff) x[2] = x[3] = 0.0;
    PieceMaps &mapsNow = maps[bridge.allOff ? 1 : 0];

    auto emit = [&](double offset, const double *y, const Phases &bridgeVoltage, double tIn) {
      StepSample s;
      s.offset = offset;
      PlantState &live = plant->state;
      const PlantState saved = live;
      live.alpha = {y[0], y[2], y[4]};
      live.beta = {y[1], y[3], y[5]};
      live.time = start.time + offset;
      live.anglePhasor = start.anglePhasor * std::polar(1.0, omega * offset);
      MeasurePlant(*plant, &s.signals);
      live = saved;
      s.bridgeVoltage = bridgeVoltage;
      s.solverSource = ToPhases(
          AlphaBeta{sourceStart.alpha + slope.alpha * tIn, sourceStart.beta + slope.beta * tIn});
      out->push_back(s);
    };

    if (plant->parameters.bridge == BridgeModel::SWITCHING && start.bridgeBlocked) {
      // The switching bridge's diodes stop at their current zeros within
      // the sub-step: each sample is the sub-step solved up to it.
      BlockedSubstep blocked{
          &e, &conducting,    &cache.entries[cache.openInductor].topology, sourceStart, slope,
          h,  start.dcVoltage};
      const AxisState a0{x[0], x[2], x[4]}, b0{x[1], x[3], x[5]};
      for (; k < offsets.size() && offsets[k] <= to; ++k) {
        AxisState a = a0, b = b0;
        blocked.length = offsets[k] - from;
        if (blocked.length > 0.0) FinishBlockedSubstep(blocked, 0.0, &a, &b);
        const double y[6] = {a.gridCurrent,     b.gridCurrent,      a.inductorCurrent,
                             b.inductorCurrent, a.capacitorVoltage, b.capacitorVoltage};
        emit(offsets[k], y, bridge.voltage, offsets[k] - from);
      }
      AxisState a = a0, b = b0;
      blocked.length = h;
      FinishBlockedSubstep(blocked, 0.0, &a, &b);
      x[0] = a.gridCurrent, x[1] = b.gridCurrent, x[2] = a.inductorCurrent,
      x[3] = b.inductorCurrent;
      x[4] = a.capacitorVoltage, x[5] = b.capacitorVoltage;
      continue;
    }

    double t = from;
    for (;;) {
      double target = to;
      bool sample = false;
      if (switching && next < plan.count && plan.instants[next].offset < target)
        target = plan.instants[next].offset;
      if (k < offsets.size() && offsets[k] <= target) {
        target = offsets[k];
        sample = true;
      }
      if (target > t) {
        const AlphaBeta v = switching ? ToAlphaBeta(LegVoltages(legs, start.dcVoltage))
                                      : ToAlphaBeta(bridge.voltage);
        const double z[12] = {x[0],
                              x[1],
                              x[2],
                              x[3],
                              x[4],
                              x[5],
                              sourceStart.alpha + slope.alpha * (t - from),
                              sourceStart.beta + slope.beta * (t - from),
                              slope.alpha,
                              slope.beta,
                              v.alpha,
                              v.beta};
        const AugmentedMatrix &m = mapsNow.For(target - t);
        double y[6];
        for (int i = 0; i < 6; ++i) {
          double sum = 0.0;
          for (int j = 0; j < 12; ++j) sum += m[i][j] * z[j];
          y[i] = sum;
        }
        for (int i = 0; i < 6; ++i) x[i] = y[i];
        t = target;
      }
      if (sample) {
        emit(offsets[k], x, switching ? LegVoltages(legs, start.dcVoltage) : bridge.voltage,
             t - from);
        ++k;
        continue;
      }
      if (switching && next < plan.count && plan.instants[next].offset <= t && t < to) {
        legs[plan.instants[next].phase] = plan.instants[next].state;
        ++next;
        continue;
      }
      break;
    }
    if (start.bridgeBlocked && !bridge.allOff) {
      const AlphaBeta il =
          ToAlphaBeta(CommutateDiodes(bridge.diode, ToPhases(AlphaBeta{x[2], x[3]})));
      x[2] = il.alpha;
      x[3] = il.beta;
    }
  }
}

}  // namespace tarvelo::sim

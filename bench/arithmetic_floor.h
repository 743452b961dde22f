// The least work a fast task can do: its floating-point operations, counted
// from the operations on the steady-state path (state 8, current control
// running, ride-through armed but inactive), executed back to back with no
// memory traffic and no dependencies beyond what eight independent chains
// impose. The sine and cosine of the loop angle are timed separately, with
// the C library's own functions.
#ifndef TARVELO_BENCH_ARITHMETIC_FLOOR_H
#define TARVELO_BENCH_ARITHMETIC_FLOOR_H

namespace tarvelo::bench {

struct OperationCount {
  const char *operation;  // the operation(s) of the fast task counted
  int addSub;             // additions and subtractions
  int mul;
  int div;
  int roundToSingle;  // double -> float -> double
  int compare;        // limits, clamps and range tests on doubles
  int convert;        // double <-> int32
};

// One row per operation of the fast task, in task order. Sign flips and
// absolute values (a bit mask each) are not counted; a product the code
// writes twice with the same operands is counted once.
inline constexpr OperationCount kFastTaskOperations[] = {
    {"AccumulateLineStatistics", 3, 3, 1, 0, 1, 0},
    {"UpdateStatisticsWindow", 1, 0, 2, 0, 4, 2},
    {"UpdatePll (Clarke, 4 biquads, angle, shift, Park, PI)", 32, 38, 0, 20, 8, 0},
    {"UpdateControlEnables", 0, 0, 0, 0, 0, 0},
    {"UpdateSequenceFilters (Clarke, Park, 2 decoupling cells)", 45, 46, 0, 0, 0, 0},
    {"UpdateRideThrough (detection, pre-fault filters, ramp)", 10, 9, 0, 0, 12, 2},
    {"UpdateVoltageReference (2 inverse Park+Clarke, Clarke+Park)", 24, 24, 0, 2, 0, 0},
    {"UpdateConverterFrames (2 Clarke+Park, 4 PI, feed-forward, inverse Park)", 39, 41, 0, 0, 29,
     1},
    {"UpdateGridFrame (Clarke+Park, 4 low-pass)", 15, 12, 0, 0, 0, 0},
    {"UpdateModulation", 5, 8, 0, 0, 7, 0},
    {"CombineFaultWords", 0, 0, 0, 0, 0, 0},
};

constexpr OperationCount FastTaskTotal() {
  OperationCount total{"fast task", 0, 0, 0, 0, 0, 0};
  for (const OperationCount &row : kFastTaskOperations) {
    total.addSub += row.addSub;
    total.mul += row.mul;
    total.div += row.div;
    total.roundToSingle += row.roundToSingle;
    total.compare += row.compare;
    total.convert += row.convert;
  }
  return total;
}

inline constexpr OperationCount kFastTaskTotal = FastTaskTotal();

// Runs kFastTaskTotal's operations once on the eight chains in state, which
// the caller keeps between calls (values stay bounded: x*1, x+0, 1/x).
void RunFastTaskArithmetic(double (&state)[8]);

}  // namespace tarvelo::bench

#endif

// Positive/negative sequence separation of the grid line-voltage vector in a
// decoupled double synchronous frame.
#ifndef TARVELO_MEASURE_SEQUENCE_FILTER_H
#define TARVELO_MEASURE_SEQUENCE_FILTER_H

#include <cstdint>

#include "numeric/primitives.h"

namespace tarvelo {

struct MeasurementBlock;
struct PllBlock;

struct DecouplingCell {
  double inputAlpha, inputBeta;  // V
  double inputD, inputQ;         // V, frame at theta
  double sinAngle, cosAngle;
  double previousNegSeqD, previousNegSeqQ;
  double previousPosSeqD, previousPosSeqQ;
  double gainModeZero;      // per update, control mode 0
  double gainOtherModes;    // per update, any other mode
  double posSeqD, posSeqQ;  // V
  double negSeqD, negSeqQ;  // V, frame at -theta
};

struct SequenceFilterBlock {
  double sinTheta, cosTheta;  // copies taken at this update
  ClarkeStage lineVoltageClarke;
  ParkStage forwardPark;
  DecouplingCell rideThroughCell;  // fast, feeds ride-through
  DecouplingCell controlCell;      // slow, feeds the voltage reference
};

// Gains are single-precision constants held in double.
inline constexpr double kRideThroughCellGainModeZero =
    static_cast<double>(static_cast<float>(0.1305));
inline constexpr double kSequenceCellGain = static_cast<double>(static_cast<float>(0.01));

void InitSequenceFilterBlock(SequenceFilterBlock &block);
void UpdateDecouplingCell(DecouplingCell &cell, double alpha, double beta, double d, double q,
                          double s, double c, int32_t controlMode);
// controlMode: the current control's mode, latched earlier in the same call.
void UpdateSequenceFilters(SequenceFilterBlock &block, const MeasurementBlock &measurement,
                           const PllBlock &pll, int32_t controlMode);

}  // namespace tarvelo

#endif

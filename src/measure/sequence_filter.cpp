/*
 * Splits the grid line-voltage vector into positive- and negative-sequence d and q parts with two
 * decoupling cells that share one Clarke and one Park transform per update. UpdateSequenceFilters
 * takes the loop's sine and cosine, transforms the measured line voltages and gives the same
 * alpha, beta, d and q to both cells. Each cell low-passes its estimates against its own previous
 * outputs, so InitSequenceFilterBlock must zero those histories and set the gains before the first
 * update.
 */
#include "measure/sequence_filter.h"

#include "measure/measurement.h"
#include "measure/pll.h"

namespace tarvelo {

void InitSequenceFilterBlock(SequenceFilterBlock &block) {
  block = SequenceFilterBlock{};
  // Only the ride-through cell differs between modes: 0.1305 per update in mode 0, 0.01 otherwise;
  // the control cell uses 0.01 in every mode.
  block.rideThroughCell.gainModeZero = kRideThroughCellGainModeZero;
  block.rideThroughCell.gainOtherModes = kSequenceCellGain;
  block.controlCell.gainModeZero = kSequenceCellGain;
  block.controlCell.gainOtherModes = kSequenceCellGain;
}

void UpdateDecouplingCell(DecouplingCell &cell, double alpha, double beta, double d, double q,
                          double s, double c, int32_t controlMode) {
  cell.inputAlpha = alpha;
  cell.inputBeta = beta;
  cell.inputD = d;
  cell.inputQ = q;
  cell.sinAngle = s;
  cell.cosAngle = c;
  const double U = cell.previousNegSeqD;
  const double V = cell.previousNegSeqQ;
  const double W = cell.previousPosSeqD;
  const double Z = cell.previousPosSeqQ;
  // Double-angle terms from the loop's own sine and cosine.
  const double S2 = c * (s * 2.0);
  // S2 = 2 s c and C2 = 1 - 2 s^2 are sin 2θ and cos 2θ; for θ = 30° (s = 0.5, c ≈ 0.866) they
  // give about 0.866 and 0.5.
  const double C2 = 1.0 - (s * 2.0) * s;
  const double g = (controlMode == 0) ? cell.gainModeZero : cell.gainOtherModes;
  // Each component is low-passed after removing the double-frequency image
  // of the other sequence's previous estimate.
  cell.posSeqD = ((cell.inputD - (V * S2 + U * C2)) - W) * g + W;
  cell.posSeqQ = (((U * S2 - V * C2) + cell.inputQ) - Z) * g + Z;
  // The input rotated by -θ with ForwardPark's convention (s replaced by -s), giving the negative
  // sequence's frame.
  const double dn = -(cell.inputAlpha * s) - cell.inputBeta * c;
  const double qn = cell.inputAlpha * c - cell.inputBeta * s;
  cell.negSeqD = ((dn - (W * C2 - Z * S2)) - U) * g + U;
  cell.negSeqQ = ((qn - (Z * C2 + W * S2)) - V) * g + V;
  // U, V, W and Z were read before any output was written, so each sequence subtracts the other's
  // image from the previous update, not this one.
  cell.previousPosSeqD = cell.posSeqD;
  cell.previousPosSeqQ = cell.posSeqQ;
  cell.previousNegSeqD = cell.negSeqD;
  cell.previousNegSeqQ = cell.negSeqQ;
}

void UpdateSequenceFilters(SequenceFilterBlock &block, const MeasurementBlock &measurement,
                           const PllBlock &pll, int32_t controlMode) {
  block.sinTheta = pll.sinTheta;
  block.cosTheta = pll.cosTheta;
  const double s = block.sinTheta;
  const double c = block.cosTheta;
  ClarkeStage &clarke = block.lineVoltageClarke;
  for (int k = 0; k < 3; ++k) {
    clarke.abc[k] = measurement.gridLineVoltage[k];
  }
  ForwardClarke(clarke);
  ParkStage &park = block.forwardPark;
  park.alphaBetaZero[0] = clarke.alphaBetaZero[0];
  park.alphaBetaZero[1] = clarke.alphaBetaZero[1];
  park.alphaBetaZero[2] = 0.0;
  park.sinAngle = s;
  park.cosAngle = c;
  ForwardPark(park);
  const double alpha = clarke.alphaBetaZero[0];
  const double beta = clarke.alphaBetaZero[1];
  const double d = park.dqZero[0];
  const double q = park.dqZero[1];
  UpdateDecouplingCell(block.rideThroughCell, alpha, beta, d, q, s, c, controlMode);
  UpdateDecouplingCell(block.controlCell, alpha, beta, d, q, s, c, controlMode);
}

}  // namespace tarvelo

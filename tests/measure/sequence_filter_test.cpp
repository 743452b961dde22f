// The decoupled double-frame sequence filters: gain choice, the update
// formulas with previous values only, and the separation of a positive- and
// a negative-sequence vector turning with a known angle.
#include "measure/sequence_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "control/current_control_block.h"
#include "measure/measurement.h"
#include "measure/pll.h"

namespace tarvelo {
namespace {

SequenceFilterBlock FreshBlock() {
  SequenceFilterBlock block;
  std::memset(&block, 0x5A, sizeof block);  // the init must set every field
  InitSequenceFilterBlock(block);
  return block;
}

TEST(SequenceFilters, InitialGainsAreSinglePrecisionConstants) {
  const SequenceFilterBlock block = FreshBlock();
  EXPECT_EQ(block.rideThroughCell.gainModeZero, 0.13050000369548798);
  EXPECT_EQ(block.rideThroughCell.gainOtherModes, 0.009999999776482582);
  EXPECT_EQ(block.controlCell.gainModeZero, 0.009999999776482582);
  EXPECT_EQ(block.controlCell.gainOtherModes, 0.009999999776482582);
  for (const DecouplingCell *cell : {&block.rideThroughCell, &block.controlCell}) {
    EXPECT_EQ(cell->previousPosSeqD, 0.0);
    EXPECT_EQ(cell->previousNegSeqQ, 0.0);
    EXPECT_EQ(cell->posSeqD, 0.0);
    EXPECT_EQ(cell->negSeqQ, 0.0);
    EXPECT_EQ(cell->inputAlpha, 0.0);
  }
  EXPECT_EQ(block.sinTheta, 0.0);
  EXPECT_EQ(block.forwardPark.dqZero[0], 0.0);
}

// From rest every output is g times its frame input; g follows controlMode
// (0: gainModeZero, anything else: gainOtherModes).
TEST(SequenceFilters, FirstUpdateGivesTheGainTimesEachFrameInput) {
  struct Case {
    int32_t controlMode;
    double rideThroughGain;
    double controlGain;
  };
  const Case cases[] = {
      {0, 0.13050000369548798, 0.009999999776482582},
      {1, 0.009999999776482582, 0.009999999776482582},
      {2, 0.009999999776482582, 0.009999999776482582},
      {-1, 0.009999999776482582, 0.009999999776482582},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.controlMode);
    SequenceFilterBlock block = FreshBlock();
    MeasurementBlock m{};
    m.gridLineVoltage[0] = 900.0;
    m.gridLineVoltage[1] = -200.0;
    m.gridLineVoltage[2] = -650.0;  // not balanced: a zero component too
    PllBlock pll{};
    pll.sinTheta = 0.6;
    pll.cosTheta = 0.8;
    CurrentControlBlock cc{};
    cc.controlMode = c.controlMode;
    UpdateSequenceFilters(block, m, pll, cc.controlMode);

    EXPECT_EQ(block.sinTheta, 0.6);
    EXPECT_EQ(block.cosTheta, 0.8);
    const double alpha = (900.0 - (-200.0 + -650.0) * 0.5) * 0.816496580927726;
    const double beta = (-200.0 - -650.0) * 0.707106781186548;
    EXPECT_EQ(block.lineVoltageClarke.alphaBetaZero[0], alpha);
    EXPECT_EQ(block.lineVoltageClarke.alphaBetaZero[1], beta);
    EXPECT_NE(block.lineVoltageClarke.alphaBetaZero[2], 0.0);
    EXPECT_EQ(block.forwardPark.alphaBetaZero[2], 0.0);  // zero set, not copied
    EXPECT_EQ(block.forwardPark.dqZero[2], 0.0);
    const double d = 0.6 * alpha - 0.8 * beta;
    const double q = 0.8 * alpha + 0.6 * beta;
    EXPECT_EQ(block.forwardPark.dqZero[0], d);
    EXPECT_EQ(block.forwardPark.dqZero[1], q);
    const double dn = -(alpha * 0.6) - beta * 0.8;
    const double qn = alpha * 0.8 - beta * 0.6;
    struct CellCase {
      const DecouplingCell &cell;
      double g;
    };
    for (const CellCase &cc2 : {CellCase{block.rideThroughCell, c.rideThroughGain},
                                CellCase{block.controlCell, c.controlGain}}) {
      const DecouplingCell &cell = cc2.cell;
      EXPECT_EQ(cell.posSeqD, d * cc2.g);
      EXPECT_EQ(cell.posSeqQ, q * cc2.g);
      EXPECT_EQ(cell.negSeqD, dn * cc2.g);
      EXPECT_EQ(cell.negSeqQ, qn * cc2.g);
      EXPECT_EQ(cell.previousPosSeqD, cell.posSeqD);
      EXPECT_EQ(cell.previousPosSeqQ, cell.posSeqQ);
      EXPECT_EQ(cell.previousNegSeqD, cell.negSeqD);
      EXPECT_EQ(cell.previousNegSeqQ, cell.negSeqQ);
      EXPECT_EQ(cell.inputAlpha, alpha);
      EXPECT_EQ(cell.inputBeta, beta);
      EXPECT_EQ(cell.inputD, d);
      EXPECT_EQ(cell.inputQ, q);
      EXPECT_EQ(cell.sinAngle, 0.6);
      EXPECT_EQ(cell.cosAngle, 0.8);
    }
  }
}

// Worked by hand with previous values U, V, W, Z = 1, 2, 4, 8 and inputs
// alpha, beta, d, q = 16, 32, 64, 128: each output uses only previous values,
// never another output's new value of the same update.
TEST(SequenceFilters, CellUpdateUsesPreviousValuesOnly) {
  struct Case {
    double s, c, g;
    double posSeqD, posSeqQ, negSeqD, negSeqQ;
  };
  const Case cases[] = {
      // s 0, c 1: S2 0, C2 1, dn = -beta, qn = alpha.
      {0.0, 1.0, 0.5, 33.5, 67.0, -17.5, 5.0},
      // s 1, c 0: S2 0, C2 -1, dn = -alpha, qn = -beta.
      {1.0, 0.0, 0.5, 34.5, 69.0, -5.5, -11.0},
      // s 0.6, c 0.8: S2 0.96, C2 0.28 (values as IEEE doubles evaluate them).
      {0.6, 0.8, 0.25, 18.45, 38.1, -6.410000000000001, -1.6199999999999997},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "s " << c.s << " c " << c.c);
    DecouplingCell cell{};
    cell.previousNegSeqD = 1.0;
    cell.previousNegSeqQ = 2.0;
    cell.previousPosSeqD = 4.0;
    cell.previousPosSeqQ = 8.0;
    cell.gainModeZero = c.g;
    cell.gainOtherModes = 1000.0;  // must not be used in mode 0
    UpdateDecouplingCell(cell, 16.0, 32.0, 64.0, 128.0, c.s, c.c, 0);
    EXPECT_EQ(cell.posSeqD, c.posSeqD);
    EXPECT_EQ(cell.posSeqQ, c.posSeqQ);
    EXPECT_EQ(cell.negSeqD, c.negSeqD);
    EXPECT_EQ(cell.negSeqQ, c.negSeqQ);
    EXPECT_EQ(cell.previousPosSeqD, c.posSeqD);
    EXPECT_EQ(cell.previousNegSeqQ, c.negSeqQ);
  }
}

// The gain is chosen on every update from the mode passed in. At a fixed
// angle (s 0, c 1) the negative-sequence estimate takes part of the step
// too, and the positive one sees it through C2 = 1 at the next update.
TEST(SequenceFilters, GainFollowsTheModeOfEachUpdate) {
  DecouplingCell cell{};
  cell.gainModeZero = 0.5;
  cell.gainOtherModes = 0.25;
  struct Update {
    int32_t mode;
    double posSeqD, negSeqD;
  };
  const Update updates[] = {
      {0, 4.0, 0.0},   // (8 - 0 - 0) x 0.5 + 0; (0 - 0 - 0) x 0.5 + 0
      {1, 5.0, -1.0},  // (8 - 0 - 4) x 0.25 + 4; (0 - 4 - 0) x 0.25 + 0
      {0, 7.0, -3.0},  // (8 - (-1) - 5) x 0.5 + 5; (0 - 5 - (-1)) x 0.5 + (-1)
  };
  for (const Update &u : updates) {
    UpdateDecouplingCell(cell, 0.0, 0.0, 8.0, 0.0, 0.0, 1.0, u.mode);
    EXPECT_EQ(cell.posSeqD, u.posSeqD);
    EXPECT_EQ(cell.negSeqD, u.negSeqD);
    EXPECT_EQ(cell.posSeqQ, 0.0);
    EXPECT_EQ(cell.negSeqQ, 0.0);
  }
}

// A vector of magnitude M turning with theta in the loop's frame convention
// (d = s alpha - c beta, q = c alpha + s beta): the positive sequence is
// (M sin theta, -M cos theta), the negative sequence (-M sin theta, -M cos theta).
struct SequenceMix {
  double positive;
  double negative;
};

void RunCells(SequenceFilterBlock &block, const SequenceMix &mix, int32_t controlMode,
              int updates) {
  const double step = 2.0 * std::numbers::pi * 50.0 * 0.0003;
  for (int n = 0; n < updates; ++n) {
    const double theta = std::fmod(n * step, 2.0 * std::numbers::pi);
    PllBlock pll{};
    pll.sinTheta = std::sin(theta);
    pll.cosTheta = std::cos(theta);
    const double alpha = (mix.positive - mix.negative) * pll.sinTheta;
    const double beta = -(mix.positive + mix.negative) * pll.cosTheta;
    // Line voltages whose Clarke transform is that alpha and beta.
    MeasurementBlock m{};
    m.gridLineVoltage[0] = alpha / (1.5 * 0.816496580927726);
    m.gridLineVoltage[1] = -0.5 * m.gridLineVoltage[0] + beta / (2.0 * 0.707106781186548);
    m.gridLineVoltage[2] = -0.5 * m.gridLineVoltage[0] - beta / (2.0 * 0.707106781186548);
    CurrentControlBlock cc{};
    cc.controlMode = controlMode;
    UpdateSequenceFilters(block, m, pll, cc.controlMode);
  }
}

// 0.01 per update has a time constant of 99.5 updates; 3000 updates are 30
// of them, so what is left of the start is far below the tolerance, which
// only covers rounding of the line voltages built above.
TEST(SequenceFilters, SeparatePositiveAndNegativeSequenceWithTheAngleKnown) {
  struct Case {
    const char *name;
    SequenceMix mix;
    int32_t controlMode;
  };
  const Case cases[] = {
      {"positive only", {1195.0, 0.0}, 0},  {"positive only, mode 1", {1195.0, 0.0}, 1},
      {"negative only", {0.0, 400.0}, 0},   {"both", {1000.0, 250.0}, 0},
      {"both, mode 1", {1000.0, 250.0}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SequenceFilterBlock block = FreshBlock();
    RunCells(block, c.mix, c.controlMode, 3000);
    for (const DecouplingCell *cell : {&block.rideThroughCell, &block.controlCell}) {
      const double tolerance = 1e-6 * (c.mix.positive + c.mix.negative);
      EXPECT_NEAR(cell->posSeqD, c.mix.positive, tolerance);
      EXPECT_NEAR(cell->posSeqQ, 0.0, tolerance);
      EXPECT_NEAR(std::hypot(cell->negSeqD, cell->negSeqQ), c.mix.negative, tolerance);
      // In the frame at -theta this negative sequence sits on the d axis.
      EXPECT_NEAR(cell->negSeqD, c.mix.negative, tolerance);
      EXPECT_NEAR(cell->negSeqQ, 0.0, tolerance);
    }
  }
}

// In mode 0 the fast cell (time constant 7.2 updates, a little longer with
// the coupling of the two estimates) is within 1 % after 200 updates, while
// the slow one (99.5 updates) is still about 13 % short; in mode 1
// both cells run with 0.01 and agree bit for bit.
TEST(SequenceFilters, RideThroughCellIsFastInModeZeroOnly) {
  SequenceFilterBlock modeZero = FreshBlock();
  RunCells(modeZero, {1000.0, 0.0}, 0, 200);
  EXPECT_NEAR(modeZero.rideThroughCell.posSeqD, 1000.0, 10.0);
  EXPECT_GT(std::fabs(modeZero.controlCell.posSeqD - 1000.0), 50.0);

  SequenceFilterBlock modeOne = FreshBlock();
  RunCells(modeOne, {1000.0, 0.0}, 1, 200);
  EXPECT_EQ(modeOne.rideThroughCell.posSeqD, modeOne.controlCell.posSeqD);
  EXPECT_EQ(modeOne.rideThroughCell.negSeqQ, modeOne.controlCell.negSeqQ);
  EXPECT_EQ(modeOne.controlCell.posSeqD, modeZero.controlCell.posSeqD);
}

}  // namespace
}  // namespace tarvelo

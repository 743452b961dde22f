#include "control/current_control_block.h"

namespace tarvelo {
namespace {

// Every loop's error is limited to plus or minus this, in the loop's own
// unit (A, V or pu alike).
constexpr double kLoopErrorLimit = 10000.0;

// kp, ki and the output limit in the units of the block's loop comments.
void SetLoop(PiController &pi, double kp, double ki, double outputLimit) {
  SetPiController(pi, kLoopErrorLimit, kp, ki, outputLimit);
}

}  // namespace

void InitCurrentControlBlock(CurrentControlBlock &block) {
  block = CurrentControlBlock{};
  SetLoop(block.currentLoopD, 0.25, 0.01, 600.0);
  SetLoop(block.currentLoopQ, 0.25, 0.01, 300.0);
  SetLoop(block.currentLoopZero, 0.0, 0.0, 300.0);
  block.qLoopKpNormal = 0.3;
  block.dLoopKpNormal = 0.3;
  block.dLoopKiNormal = 0.01;
  block.qLoopKiNormal = 0.01;
  block.faultKi = 0.1;
  block.faultKp = 0.3;
  SetLoop(block.voltageLoopD, 1.0, 0.01, 400.0);
  SetLoop(block.voltageLoopQ, 1.0, 0.01, 400.0);
  SetLoop(block.innerCurrentLoopD, 0.3, 0.02, 300.0);
  SetLoop(block.innerCurrentLoopQ, 0.3, 0.02, 300.0);
  block.decouplingReactance = 0.026703538055419924;
  // Output limits of 0 keep the support loop's output at 0.
  SetLoop(block.voltageSupportLoop, 700.0, 0.05, 0.0);
  block.voltageSupportSetpoint = 1.0;
  block.gridFeedForwardWeightD = 0.995;
  block.gridFeedForwardWeightQ = 0.995;
}

}  // namespace tarvelo

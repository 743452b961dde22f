#include "control/modulation.h"

#include "control/current_control_block.h"
#include "control/enable_flags.h"
#include "numeric/primitives.h"
#include "protection/protection.h"

namespace tarvelo {
namespace {

// Tripped detectors block the output at once, without waiting for the
// fault flag and the state machine; the first frequency stages count for
// one direction of power only.
bool IsBlocked(const EnableFlags &flags, const ProtectionBlock &p, double activePowerDemand) {
  return IsTripped(p.overFrequencyStage2) ||
         (IsTripped(p.overFrequencyStage1) && activePowerDemand > 0.0) ||
         (IsTripped(p.underFrequencyStage1) && activePowerDemand < 0.0) ||
         IsTripped(p.underFrequencyStage2) || IsTripped(p.overVoltageStage2) ||
         IsTripped(p.overVoltageStage1) || IsTripped(p.underVoltageStage1) ||
         IsTripped(p.underVoltageStage2) || IsTripped(p.underVoltageStage3) ||
         (flags.bits & (VOLTAGE_CONTROL_ENABLE | CURRENT_CONTROL_ENABLE)) == 0;
}

double ClampUnit(double value) {
  if (value > 1.0) return 1.0;
  if (value < -1.0) return -1.0;
  return value;
}

}  // namespace

void UpdateModulation(ModulationBlock &mod, const CurrentControlBlock &cc,
                      const EnableFlags &enableFlags, const ProtectionBlock &protection,
                      double activePowerDemand) {
  if (IsBlocked(enableFlags, protection, activePowerDemand)) {
    mod.modulationInput[0] = 0.0;
    mod.modulationInput[1] = 0.0;
    mod.modulationInput[2] = 0.0;
  } else {
    for (int k = 0; k < 3; ++k) {
      mod.modulationInput[k] = cc.modulationPark.alphaBetaZero[k];
    }
  }
  const double alpha = mod.modulationInput[0];
  const double beta = mod.modulationInput[1];
  const double zero = mod.modulationInput[2];
  // Inverse power-invariant Clarke transform, times 2.
  const double z = zero * 2.0 * INV_SQRT3_SINGLE;
  const double x = alpha * 2.0 * kSqrtTwoThirdsSingle;
  const double y = beta * 2.0 * kSqrtTwoThirdsSingle * 0.8660254;
  mod.phaseReference[0] = ClampUnit(z + x);
  mod.phaseReference[1] = ClampUnit((y - x * 0.5) + z);
  mod.phaseReference[2] = ClampUnit(z - (x * 0.5 + y));
}

}  // namespace tarvelo

// Modulation output: the three phase references the host applies.
#ifndef TARVELO_CONTROL_MODULATION_H
#define TARVELO_CONTROL_MODULATION_H

namespace tarvelo {

struct CurrentControlBlock;
struct EnableFlags;
struct ProtectionBlock;

struct ModulationBlock {
  double modulationInput[3];  // alpha, beta, zero; 0 while blocked
  double phaseReference[3];   // a, b, c in [-1, 1], per unit of half the DC link
};

// sqrt(2/3) in single precision; 0.8660254 is written with seven decimals.
inline constexpr double kSqrtTwoThirdsSingle = 0.8164966106414795;

void UpdateModulation(ModulationBlock &modulation, const CurrentControlBlock &currentControl,
                      const EnableFlags &enableFlags, const ProtectionBlock &protection,
                      double activePowerDemand);  // kW, the host's command

}  // namespace tarvelo

#endif

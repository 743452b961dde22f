// The host's two power commands.
#ifndef TARVELO_POWER_DISPATCH_H
#define TARVELO_POWER_DISPATCH_H

namespace tarvelo {

struct DispatchBlock {
  double activePowerDemand;    // kW
  double reactivePowerDemand;  // kvar
};

}  // namespace tarvelo

#endif

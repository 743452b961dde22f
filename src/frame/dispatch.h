// The host's two power commands.
#ifndef TARVELO_FRAME_DISPATCH_H
#define TARVELO_FRAME_DISPATCH_H

namespace tarvelo {

struct DispatchBlock {
  double activePowerDemand;    // kW
  double reactivePowerDemand;  // kvar
};

}  // namespace tarvelo

#endif

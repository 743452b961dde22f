// The reactive current the controller's ride-through law asks for at a
// per-unit voltage, once its initial boost has decayed: the yardstick the
// summary holds OutputVector 9 against.
#ifndef TARVELO_SIM_RUN_REACTIVE_LAW_H
#define TARVELO_SIM_RUN_REACTIVE_LAW_H

#include <array>

namespace tarvelo::sim {

// voltage_pu: positive-sequence voltage (OutputVector 8); pre_fault: the
// reactive current reference in force before the fault, A; parameters: the
// ParameterVector (element 12 is the low-voltage gain, 19 the high-voltage
// reference level). Result in A, negative when delivering reactive power.
double ReactiveCurrentLaw(double voltagePu, double preFault,
                          const std::array<double, 20> &parameters);

}  // namespace tarvelo::sim

#endif

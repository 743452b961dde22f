// The host's commands to the controller at one instant: what a scenario's
// command points set and what every step's record carries.
#ifndef TARVELO_SIM_RECORD_HOST_COMMANDS_H
#define TARVELO_SIM_RECORD_HOST_COMMANDS_H

namespace tarvelo::sim {

// The host commands in force at one instant.
struct HostCommands {
  double run = 0.0;
  double mode = 0.0;
  double activePower = 0.0;    // pu
  double reactivePower = 0.0;  // pu
};

}  // namespace tarvelo::sim

#endif

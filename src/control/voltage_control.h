// Voltage control while synchronising: the converter voltage follows the
// sequence-based reference through a voltage and an inner current cascade.
#ifndef TARVELO_CONTROL_VOLTAGE_CONTROL_H
#define TARVELO_CONTROL_VOLTAGE_CONTROL_H

namespace tarvelo {

struct CurrentControlBlock;
struct MeasurementBlock;

void RunVoltageControl(CurrentControlBlock &currentControl, const MeasurementBlock &measurement);

}  // namespace tarvelo

#endif

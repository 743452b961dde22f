// Grid voltage and frequency protection: debounced detectors, fault words
// with masks and the any-fault flag.
#ifndef TARVELO_PROTECTION_PROTECTION_H
#define TARVELO_PROTECTION_PROTECTION_H

#include <cstdint>

#include "tarvelo/fault_bits.h"

namespace tarvelo {

struct CurrentControlBlock;
struct RideThroughBlock;
struct PllBlock;
struct SequencerBlock;

// A voltage stage works in pu of the rated voltage, a frequency stage in Hz.
struct LimitDetector {
  double value;       // pu or Hz, measured at the last evaluation
  int32_t state;      // 0 normal, 1 tripped
  double threshold;   // pu or Hz: trips at or beyond it
  double hysteresis;  // pu or Hz: release margin beyond the threshold
  uint32_t count;     // consecutive calls of the pending condition; stops at 4294967295
};

enum class DetectorKind { OVER, UNDER };

enum TripCountIndex {
  TRIP_OVER_VOLTAGE_2 = 0,
  TRIP_OVER_VOLTAGE_1,
  TRIP_UNDER_VOLTAGE_1,
  TRIP_UNDER_VOLTAGE_2,
  TRIP_UNDER_VOLTAGE_3,
  TRIP_OVER_FREQUENCY_2,
  TRIP_OVER_FREQUENCY_1,
  TRIP_UNDER_FREQUENCY_1,
  TRIP_UNDER_FREQUENCY_2,
};

struct ProtectionBlock {
  uint32_t faultWord[10];              // bits: rawFaultWord AND faultMask
  uint32_t rawFaultWord[10];           // bits: every detected fault (word 0: FaultBit)
  uint32_t faultMask[10];              // bits: the faults that count
  LimitDetector overFrequencyStage2;   // Hz
  LimitDetector overFrequencyStage1;   // Hz
  LimitDetector underFrequencyStage1;  // Hz
  LimitDetector underFrequencyStage2;  // Hz
  LimitDetector overVoltageStage2;     // pu
  LimitDetector overVoltageStage1;     // pu
  LimitDetector underVoltageStage1;    // pu
  LimitDetector underVoltageStage2;    // pu
  LimitDetector underVoltageStage3;    // pu
  // Slow-task calls to trip, indexed by TripCountIndex: the voltage stages
  // as listed above, then the frequency stages.
  double tripCount[9];  // calls
  int32_t anyFault;     // 1 when any masked fault bit is set
};

// Bits of fault word 0, as the table of fault bits (tarvelo/fault_bits.h)
// lists them.
enum FaultBit : uint32_t {
  OVER_VOLTAGE_FAULT = kFaultBits[0].value,
  UNDER_VOLTAGE_FAULT = kFaultBits[1].value,
  OVER_FREQUENCY_FAULT = kFaultBits[2].value,
  UNDER_FREQUENCY_FAULT = kFaultBits[3].value,
};
// Slow-task calls beyond the release margin before a tripped stage releases.
inline constexpr double RELEASE_COUNT = kReleaseTicks;

void InitProtectionBlock(ProtectionBlock &block);
void StepLimitDetector(LimitDetector &detector, DetectorKind kind, double value, double tripCount);
void CheckVoltageLimits(ProtectionBlock &block, const CurrentControlBlock &currentControl,
                        const RideThroughBlock &rideThrough);
void CheckFrequencyLimits(ProtectionBlock &block, const CurrentControlBlock &currentControl,
                          const PllBlock &pll, double activePowerDemand);  // kW
void CombineFaultWords(ProtectionBlock &block, SequencerBlock &sequencer);

inline bool IsTripped(const LimitDetector &detector) { return detector.state == 1; }

}  // namespace tarvelo

#endif

// Grid voltage and frequency protection: debounced detectors, fault words
// with masks and the any-fault flag.
#ifndef TARVELO_PROTECTION_PROTECTION_H
#define TARVELO_PROTECTION_PROTECTION_H

#include <cstdint>

namespace tarvelo {

struct CurrentControlBlock;
struct RideThroughBlock;
struct PllBlock;
struct SequencerBlock;

struct LimitDetector {
  double value;   // measured value at the last evaluation
  int32_t state;  // 0 normal, 1 tripped
  double threshold;
  double hysteresis;  // release margin beyond the threshold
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
  uint32_t faultWord[10];  // rawFaultWord AND faultMask
  uint32_t rawFaultWord[10];
  uint32_t faultMask[10];
  LimitDetector overFrequencyStage2;
  LimitDetector overFrequencyStage1;
  LimitDetector underFrequencyStage1;
  LimitDetector underFrequencyStage2;
  LimitDetector overVoltageStage2;
  LimitDetector overVoltageStage1;
  LimitDetector underVoltageStage1;
  LimitDetector underVoltageStage2;
  LimitDetector underVoltageStage3;
  // Slow-task calls to trip, indexed by TripCountIndex: the voltage stages
  // as listed above, then the frequency stages.
  double tripCount[9];
  int32_t anyFault;
};

// Bits of fault word 0.
enum FaultBit : uint32_t {
  OVER_VOLTAGE_FAULT = 8,
  UNDER_VOLTAGE_FAULT = 16,
  OVER_FREQUENCY_FAULT = 32,
  UNDER_FREQUENCY_FAULT = 64,
};
inline constexpr double RELEASE_COUNT = 1000.0;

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

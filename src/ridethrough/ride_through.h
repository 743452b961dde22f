// Low/high grid voltage ride-through: the state of detection, timers and the
// current references that replace the normal ones during and after a grid
// fault. The operations are in detection.h and references.h.
#ifndef TARVELO_RIDETHROUGH_RIDE_THROUGH_H
#define TARVELO_RIDETHROUGH_RIDE_THROUGH_H

#include <cstdint>

namespace tarvelo {

// On/off delay timer; counts are fast-task calls.
struct DelayTimer {
  int32_t input;   // condition of this call, 0 or 1
  int32_t state;   // 0 off, 1 on
  uint32_t count;  // consecutive calls asking for a change; stops at 4294967295
};

struct RideThroughBlock {
  double lvReactiveGain;  // pu current per pu voltage
  double hvReactiveGain;
  double lvNegSeqWeight;
  double hvNegSeqWeight;
  double lvEntryLevel;        // pu
  double lvHysteresis;        // pu
  double hvEntryLevel;        // pu
  double hvHysteresis;        // pu
  double lvReferenceLevel;    // pu
  double hvReferenceLevel;    // pu
  int32_t minHoldCount;       // calls
  int32_t lockoutCount;       // calls
  double preFaultFilterGain;  // per call
  double boostLevel;          // pu of the current base
  double boostDecayFactor;
  double reactiveRampRate;
  double activeRampRate;
  uint8_t enabled;
  double currentBase;          // A
  double inverseRatedVoltage;  // 1/V
  double reactiveCurrentCap;   // A
  double currentLimit;         // A
  double activeRampStep;       // A per call
  double reactiveRampStep;     // A per call
  double boostInitial;         // A
  double boostDecayStep;       // A per call
  double minReactiveCurrent;   // A
  uint8_t rideThroughActive;
  uint8_t lvFlag;
  uint8_t hvFlag;
  uint8_t lvLatch;
  uint8_t hvLatch;
  uint8_t recoveryDone;
  double voltagePu;    // positive sequence, clamped to [0, 1.5]
  double negSeqDPu;    // clamped to [-1, 1]
  double negSeqQPu;    // clamped to [-1, 1]
  double boostOffset;  // A
  double preFaultActiveFiltered;
  double preFaultActive;
  double preFaultActiveMagnitude;
  double preFaultReactiveFiltered;
  double preFaultReactive;
  DelayTimer lockoutTimer;
  DelayTimer minHoldTimer;
  DelayTimer postFaultTimer;
  double reactiveRampState;
  uint8_t wasActive;
  uint8_t normalMode;
  int32_t recoveryCount;
  double faultReactiveRef;  // A
  double activeLimit;       // A
  double negSeqShare;       // A
  double negSeqCurrentRef;  // A, 0 or negative
  double reactiveRefGain;
  uint8_t previousActive;
  double activeRefInUse;    // A
  double reactiveRefInUse;  // A
  double posSeqVoltageD;    // V, sequence filter scaling
  double negSeqVoltageD;
  double negSeqVoltageQ;
  double activeMagnitudeRef;  // A
  double reactiveRef;         // A, q-axis reference of the current control
  uint8_t rideThroughMode;
  uint8_t rideThroughActiveShown;
};

inline constexpr double POST_FAULT_COUNT = 9000.0;

// Ride-through voltage levels (pu of the rated voltage) and the
// high-voltage reactive gain. Creation writes these doubles over the
// single-precision values the block is initialised with.
inline constexpr double kLvEntryLevel = 0.83;      // low voltage below this
inline constexpr double kLvHysteresis = 0.04;      // over when above the entry level plus this
inline constexpr double kLvReferenceLevel = 0.85;  // where the low-voltage reactive law is zero
inline constexpr double kHvEntryLevel = 1.1;       // high voltage above this
inline constexpr double kHvHysteresis = 0.07;      // over when below the entry level minus this
inline constexpr double kHvReactiveGain = 1.5;     // pu current per pu voltage

}  // namespace tarvelo

#endif

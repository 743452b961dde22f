/*
 * Checks grid voltage and frequency against staged limits with debounced detectors and turns trips
 * into fault bits. InitProtectionBlock zeroes the block and loads the masks, thresholds, margins
 * and trip counts. On each slow-task call, CheckVoltageLimits and CheckFrequencyLimits step their
 * detectors through StepLimitDetector and rewrite bits of raw fault word 0. CombineFaultWords then
 * masks all ten raw words into faultWord, anyFault and the sequencer's fault flag. It reads what
 * the checks wrote, so it must run after them to see that call's bits.
 */
#include "protection/protection.h"

#include <cstddef>
#include <iterator>

#include "control/current_control_block.h"
#include "measure/pll.h"
#include "ridethrough/ride_through.h"
#include "sequence/sequencer.h"

namespace tarvelo {
namespace {

void SetDetector(LimitDetector &detector, double threshold, double hysteresis) {
  detector.threshold = threshold;
  detector.hysteresis = hysteresis;
}

void SetBit(uint32_t &word, uint32_t bit, bool set) { word = set ? (word | bit) : (word & ~bit); }

// Debounces one transition: each pending call adds one to the count, and reaching limit moves the
// detector to newState and restarts the count. One call without pending restarts it from zero.
// With limit 3, three pending calls in a row trip on the third; pending, not pending, pending
// leaves the count at 1.
void CountTowards(LimitDetector &d, bool pending, double limit, int32_t newState) {
  if (pending) {
    if (d.count != UINT32_MAX) d.count += 1;
    // The count is compared as a signed 32-bit value widened to double.
    if (static_cast<double>(static_cast<int32_t>(d.count)) >= limit) {
      d.state = newState;
      d.count = 0;
    }
  } else {
    d.count = 0;
  }
}

}  // namespace

void InitProtectionBlock(ProtectionBlock &b) {
  // Value-initialisation leaves every detector in state 0 with a zero count and every fault word
  // clear.
  b = ProtectionBlock{};
  // Which raw bits of each fault word count towards the any-fault flag.
  static constexpr uint32_t kFaultMasks[10] = {0xFFFF, 0xE4F7, 0x0F40, 0x0CF0, 0x337F,
                                               0x0007, 0x0000, 0x0000, 0x1FFF, 0x003F};
  for (int k = 0; k < 10; ++k) b.faultMask[k] = kFaultMasks[k];
  // Thresholds, release margins and trip counts come from the one table of
  // the stages (tarvelo/fault_bits.h), in its order, which TripCountIndex
  // follows. A voltage stage's 5 pu margin means that, with the voltage
  // clamped to 1.5 pu, a tripped voltage stage never releases.
  LimitDetector *const detectors[] = {
      &b.overVoltageStage2,   &b.overVoltageStage1,    &b.underVoltageStage1,
      &b.underVoltageStage2,  &b.underVoltageStage3,   &b.overFrequencyStage2,
      &b.overFrequencyStage1, &b.underFrequencyStage1, &b.underFrequencyStage2};
  static_assert(std::size(detectors) == kProtectionStages.size());
  static_assert(std::size(ProtectionBlock{}.tripCount) == kProtectionStages.size());
  // Detectors and tripCount share the index k, so the pointer list must follow the table's order;
  // the static_asserts check only the counts.
  for (size_t k = 0; k < kProtectionStages.size(); ++k) {
    const ProtectionStage &stage = kProtectionStages[k];
    SetDetector(*detectors[k], stage.threshold, stage.releaseMargin);
    b.tripCount[k] = stage.tripTicks;
  }
}

void StepLimitDetector(LimitDetector &d, DetectorKind kind, double v, double tripCount) {
  d.value = v;
  const bool over = kind == DetectorKind::OVER;
  // An over stage with threshold 1.1 and margin 0.05 trips at 1.1 or above and releases only below
  // 1.05. Any state other than 0 or 1 is forced back to 0.
  if (d.state == 0) {
    const bool pending = over ? v >= d.threshold : v <= d.threshold;
    CountTowards(d, pending, tripCount, 1);
  } else if (d.state == 1) {
    const bool pending = over ? v < d.threshold - d.hysteresis : v > d.threshold + d.hysteresis;
    CountTowards(d, pending, RELEASE_COUNT, 0);
  } else {
    d.state = 0;
    d.count = 0;
  }
}

void CheckVoltageLimits(ProtectionBlock &b, const CurrentControlBlock &cc,
                        const RideThroughBlock &rideThrough) {
  const double v = rideThrough.voltagePu;
  StepLimitDetector(b.overVoltageStage2, DetectorKind::OVER, v, b.tripCount[TRIP_OVER_VOLTAGE_2]);
  StepLimitDetector(b.overVoltageStage1, DetectorKind::OVER, v, b.tripCount[TRIP_OVER_VOLTAGE_1]);
  StepLimitDetector(b.underVoltageStage1, DetectorKind::UNDER, v,
                    b.tripCount[TRIP_UNDER_VOLTAGE_1]);
  StepLimitDetector(b.underVoltageStage2, DetectorKind::UNDER, v,
                    b.tripCount[TRIP_UNDER_VOLTAGE_2]);
  StepLimitDetector(b.underVoltageStage3, DetectorKind::UNDER, v,
                    b.tripCount[TRIP_UNDER_VOLTAGE_3]);
  // Detectors step in every mode, but the bits are set only while controlMode is 0 and are
  // rewritten each call.
  const bool modeZero = cc.controlMode == 0;
  SetBit(b.rawFaultWord[0], OVER_VOLTAGE_FAULT,
         (IsTripped(b.overVoltageStage2) || IsTripped(b.overVoltageStage1)) && modeZero);
  SetBit(b.rawFaultWord[0], UNDER_VOLTAGE_FAULT,
         (IsTripped(b.underVoltageStage1) || IsTripped(b.underVoltageStage2) ||
          IsTripped(b.underVoltageStage3)) &&
             modeZero);
}

void CheckFrequencyLimits(ProtectionBlock &b, const CurrentControlBlock &cc, const PllBlock &pll,
                          double activePowerDemand) {
  const double f = pll.frequency;
  StepLimitDetector(b.overFrequencyStage2, DetectorKind::OVER, f,
                    b.tripCount[TRIP_OVER_FREQUENCY_2]);
  StepLimitDetector(b.overFrequencyStage1, DetectorKind::OVER, f,
                    b.tripCount[TRIP_OVER_FREQUENCY_1]);
  // The first stages act for one direction of power flow only.
  if (cc.currentLoopD.reference < 0.0) b.overFrequencyStage1.state = 0;
  // Forcing the state to 0 after the step drops a stage 1 trip at once but leaves its count. A
  // zero d reference clears neither stage.
  StepLimitDetector(b.underFrequencyStage1, DetectorKind::UNDER, f,
                    b.tripCount[TRIP_UNDER_FREQUENCY_1]);
  if (cc.currentLoopD.reference > 0.0) b.underFrequencyStage1.state = 0;
  StepLimitDetector(b.underFrequencyStage2, DetectorKind::UNDER, f,
                    b.tripCount[TRIP_UNDER_FREQUENCY_2]);
  const bool modeZero = cc.controlMode == 0;
  const double demand = activePowerDemand;
  // A first stage's bit also needs the matching sign of the demand in kW; a demand of exactly 0
  // lets only the second stages through.
  SetBit(b.rawFaultWord[0], OVER_FREQUENCY_FAULT,
         (IsTripped(b.overFrequencyStage2) || (IsTripped(b.overFrequencyStage1) && demand > 0.0)) &&
             modeZero);
  SetBit(
      b.rawFaultWord[0], UNDER_FREQUENCY_FAULT,
      ((IsTripped(b.underFrequencyStage1) && demand < 0.0) || IsTripped(b.underFrequencyStage2)) &&
          modeZero);
}

void CombineFaultWords(ProtectionBlock &b, SequencerBlock &sequencer) {
  bool any = false;
  // Masks of 0 (words 6 and 7) keep those raw words from ever raising anyFault.
  for (int k = 0; k < 10; ++k) {
    b.faultWord[k] = b.rawFaultWord[k] & b.faultMask[k];
    any = any || b.faultWord[k] != 0;
  }
  b.anyFault = any ? 1 : 0;
  sequencer.faultFlag = any ? 1 : 0;
}

}  // namespace tarvelo

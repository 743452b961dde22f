// Input scaling and the output vector: the only places where the host's
// arrays meet the blocks.
#include "frame/io_vectors.h"

#include <cstdint>

#include "frame/controller.h"
#include "tarvelo/signals.h"

namespace tarvelo {
namespace {

// The factors of the signal table, each applied as one multiplication of
// the element (or of the difference of two phase elements) by the literal.
constexpr double kGridVoltageScale = kInputSignals[0].controllerScale;
constexpr double kConverterVoltageScale = kInputSignals[6].controllerScale;
constexpr double kConverterCurrentScale = kInputSignals[9].controllerScale;
constexpr double kDcLinkVoltageScale = kInputSignals[12].controllerScale;
constexpr double kActivePowerCommandScale = kInputSignals[18].controllerScale;
constexpr double kReactivePowerCommandScale = kInputSignals[19].controllerScale;

constexpr bool SameScale(int first, int last, double scale) {
  for (int k = first; k <= last; ++k) {
    if (kInputSignals[k].controllerScale != scale) return false;
  }
  return true;
}
static_assert(SameScale(0, 2, kGridVoltageScale) && SameScale(6, 8, kConverterVoltageScale) &&
                  SameScale(9, 11, kConverterCurrentScale),
              "the three phases of a set share one factor");
// Taken as they are: the table must not promise a conversion.
static_assert(SameScale(15, 17, 1.0) && SameScale(21, 21, 1.0),
              "the measured powers, run command and mode selector are not scaled");

void LineDifferences(const double *phase, double scale, double (&line)[3]) {
  line[0] = (phase[0] - phase[1]) * scale;
  line[1] = (phase[1] - phase[2]) * scale;
  line[2] = (phase[2] - phase[0]) * scale;
}

// The run command is truncated toward zero to a 32-bit integer: every value
// from 1 up (or -1 down), infinities included, is a non-zero integer. A value
// that is not a number is no command at all and clears the bit.
bool RunCommandSet(double value) { return value >= 1.0 || value <= -1.0; }

double Flag(uint8_t value) { return static_cast<double>(value); }

}  // namespace

void ScaleInputs(ConverterController &c, const double *in) {
  MeasurementBlock &m = *c.measurement;
  LineDifferences(in + 0, kGridVoltageScale, m.gridLineVoltage);
  for (int k = 0; k < 3; ++k) m.gridLineVoltageCopy[k] = m.gridLineVoltage[k];
  LineDifferences(in + 6, kConverterVoltageScale, m.converterLineVoltage);
  for (int k = 0; k < 3; ++k) m.converterCurrent[k] = in[9 + k] * kConverterCurrentScale;
  m.dcLinkVoltage = in[12] * kDcLinkVoltageScale;
  c.powerControl->measuredActivePower = in[15];
  c.powerControl->measuredReactivePower = in[16];
  SequencerBlock &s = *c.sequencer;
  if (RunCommandSet(in[17])) {
    s.commandBits |= RUN_COMMAND;
  } else {
    s.commandBits &= static_cast<uint8_t>(~RUN_COMMAND);
  }
  c.dispatch->activePowerDemand = in[18] * kActivePowerCommandScale;
  c.dispatch->reactivePowerDemand = in[19] * kReactivePowerCommandScale;
  // Only 0, 1 and 2 are recognised; any other value keeps the last mode.
  const double mode = in[21];
  if (mode == 0.0 || mode == 1.0) {
    s.commandBits &= static_cast<uint8_t>(~RIDE_THROUGH_ENABLE);
    s.modeCommand = 1;
  } else if (mode == 2.0) {
    s.commandBits |= RIDE_THROUGH_ENABLE;
    s.modeCommand = 0;
  }
}

void MapOutputs(const ConverterController &c, double *out) {
  const ModulationBlock &mod = *c.modulation;
  const RideThroughBlock &rt = *c.rideThrough;
  const CurrentControlBlock &cc = *c.currentControl;
  const PowerControlBlock &pc = *c.powerControl;
  out[0] = mod.phaseReference[0];
  out[1] = mod.phaseReference[1];
  out[2] = mod.phaseReference[2];
  // The connect command is read as a signed one-bit field: -1 when set.
  const bool startupDone = (c.sequencer->statusBits & STARTUP_DONE) != 0;
  const bool connect = (c.auxSequence->statusWord & CONNECT_COMMAND) != 0;
  out[3] = (startupDone && connect) ? -1.0 : 0.0;
  out[4] = Flag(rt.hvFlag);
  out[5] = Flag(rt.rideThroughMode);
  out[6] = Flag(rt.rideThroughActiveShown);
  out[7] = static_cast<double>(static_cast<int32_t>(c.protection->faultWord[0]));
  out[8] = rt.voltagePu;
  out[9] = rt.reactiveRef;
  out[10] = static_cast<double>(c.protection->anyFault);
  out[11] = cc.currentLoopQ.kp;
  out[12] = cc.currentLoopD.reference;
  out[13] = cc.currentLoopD.feedback;
  out[14] = pc.activePowerLoop.reference;
  out[15] = pc.activePowerLoop.feedback;
  out[16] = rt.negSeqCurrentRef;
  out[17] = rt.faultReactiveRef;
  out[18] = 0.0;
  out[19] = rt.reactiveRef;
  out[20] = cc.currentLoopQ.reference;
  out[21] = cc.currentLoopQ.feedback;
}

}  // namespace tarvelo

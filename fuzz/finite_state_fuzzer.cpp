// Searches for a not-a-number or an infinity that the controller's own
// arithmetic makes from finite inputs and then keeps in a loop state.
//
// An input is a list of segments. Each segment holds a set of waveforms
// for a number of steps: three grid phases and three converter phases of
// any amplitude (exactly 0 included) and frequency, converter currents, the
// DC link, measured powers, run command, power commands and mode. A run may
// start from a fresh controller or from one already in connected operation
// (with ride-through off or on), so the short inputs reach the states that
// take seconds of simulated time to enter. A fresh controller is created
// with a ParameterVector of values around the defaults (zeros and sign
// changes included). Every value stays finite; after every fast task the
// loop states are checked, and a non-finite one aborts.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "frame/controller.h"
#include "fuzz_support.h"
#include "shared/process_wide_values.h"
#include "tarvelo/parameters.h"
#include "tarvelo/tarvelo_dll.h"
#include "tarvelo_loader.h"

namespace {

using namespace tarvelo;

constexpr double kRatedAmplitude = 0.28169;  // phase amplitude at 690 V, InputVector scale

struct ProcessWideState {
  ProcessWideValues values;

  static ProcessWideState Save() { return {tarvelo::processWideValues}; }
  void Restore() const { tarvelo::processWideValues = values; }
};

// Every block is a plain record: a copy of each is a copy of the controller.
void CopyController(ConverterController &to, const ConverterController &from) {
  *to.measurement = *from.measurement;
  *to.pll = *from.pll;
  *to.enableFlags = *from.enableFlags;
  *to.currentControl = *from.currentControl;
  *to.modulation = *from.modulation;
  *to.sequenceFilter = *from.sequenceFilter;
  *to.dispatch = *from.dispatch;
  *to.powerControl = *from.powerControl;
  *to.rideThrough = *from.rideThrough;
  *to.sequencer = *from.sequencer;
  *to.protection = *from.protection;
  *to.auxSequence = *from.auxSequence;
  *to.phase6 = *from.phase6;
  *to.phase20 = *from.phase20;
  *to.phase200 = *from.phase200;
  *to.phase10000 = *from.phase10000;
  *to.storageRestored = *from.storageRestored;
}

struct Snapshot {
  ConverterController *controller = nullptr;
  ProcessWideState globals{};
  long steps = 0;
};

struct Waveform {
  double amplitude[3];  // InputVector scale
  double frequency;     // Hz
  double phase[3];      // rad
  double offset[3];     // a constant added to the sine
  double Value(int k, double t) const {
    return amplitude[k] * std::sin(2.0 * M_PI * frequency * t + phase[k]) + offset[k];
  }
};

// A finite value, weighted towards the exact values where a reciprocal or a
// ratio has its edge, with now and then an absurd magnitude (a bad solver
// step) up to 2^996: beyond about 1e304 the InputVector's own scaling and
// the first transforms leave the double range, and the measurement is then
// as infinite as an infinite input.
double Finite(FuzzedDataProvider &data, double scale) {
  switch (data.ConsumeIntegralInRange<int>(0, 8)) {
    case 0: return 0.0;
    case 1: return -0.0;
    case 2: return std::numeric_limits<double>::denorm_min() * data.ConsumeIntegral<int16_t>();
    case 3: return scale;
    case 4:
      return std::ldexp(data.ConsumeFloatingPointInRange<double>(-1.0, 1.0),
                        data.ConsumeIntegralInRange<int>(0, 996));
    default: return data.ConsumeFloatingPointInRange<double>(-4.0 * scale, 4.0 * scale);
  }
}

Waveform AnyWaveform(FuzzedDataProvider &data, double scale) {
  Waveform w{};
  const bool balanced = data.ConsumeBool();
  const double common = Finite(data, scale);
  w.frequency = data.ConsumeBool() ? 50.0 : data.ConsumeFloatingPointInRange<double>(0.0, 120.0);
  for (int k = 0; k < 3; ++k) {
    w.amplitude[k] = balanced ? common : Finite(data, scale);
    w.phase[k] =
        balanced ? -k * 2.0 * M_PI / 3.0 : data.ConsumeFloatingPointInRange<double>(-M_PI, M_PI);
    w.offset[k] = data.ConsumeIntegralInRange<int>(0, 7) == 0 ? Finite(data, scale) : 0.0;
  }
  return w;
}

struct Segment {
  long steps;
  Waveform grid;
  bool converterFollowsGrid;
  Waveform converter;
  Waveform current;
  double dcLink, activePower, reactivePower, run, activeCommand, reactiveCommand, mode;
};

Segment AnySegment(FuzzedDataProvider &data) {
  Segment s{};
  s.steps = data.ConsumeIntegralInRange<long>(1, 40000);
  s.grid = AnyWaveform(data, kRatedAmplitude);
  s.converterFollowsGrid = data.ConsumeBool();
  s.converter = s.converterFollowsGrid ? s.grid : AnyWaveform(data, kRatedAmplitude);
  s.current = AnyWaveform(data, 0.05);  // 2500 A
  s.dcLink = Finite(data, 0.55);
  s.activePower = Finite(data, 1725.0);
  s.reactivePower = Finite(data, 1725.0);
  s.run = data.ConsumeIntegralInRange<int>(-1, 2);
  s.activeCommand = Finite(data, 1.0);
  s.reactiveCommand = Finite(data, 1.0);
  const double modes[] = {0.0, 1.0, 2.0, 3.0};
  s.mode = modes[data.ConsumeIntegralInRange<int>(0, 3)];
  return s;
}

void FillInputs(const Segment &s, double t, double (&in)[TARVELO_INPUT_COUNT]) {
  for (int k = 0; k < 3; ++k) {
    in[k] = s.grid.Value(k, t);
    in[6 + k] = s.converterFollowsGrid ? in[k] : s.converter.Value(k, t);
    in[9 + k] = s.current.Value(k, t);
  }
  in[12] = s.dcLink;
  in[15] = s.activePower;
  in[16] = s.reactivePower;
  in[17] = s.run;
  in[18] = s.activeCommand;
  in[19] = s.reactiveCommand;
  in[21] = s.mode;
}

void Require(bool finite, const char *what, long step) {
  if (finite) return;
  std::fprintf(stderr, "not finite after step %ld: %s\n", step, what);
  std::abort();
}

void CheckLoop(const PiController &pi, const char *name, long step) {
  Require(std::isfinite(pi.integrator) && std::isfinite(pi.output), name, step);
}

// The states a loop carries from one call to the next, and the outputs.
// inverseMeanLineVoltageRms is left out: it is infinite by definition at a
// mean of 0, and is recomputed at every slow task.
void CheckStates(const ConverterController &c, const double *outputs, long step) {
  for (int k = 0; k < TARVELO_OUTPUT_COUNT; ++k) Require(std::isfinite(outputs[k]), "output", step);
  const PllBlock &pll = *c.pll;
  Require(std::isfinite(pll.theta) && std::isfinite(pll.frequency), "pll angle", step);
  CheckLoop(pll.loopController, "pll loop", step);
  for (const BiquadFilter *f :
       {&pll.alphaBandPass, &pll.alphaLowPass, &pll.betaBandPass, &pll.betaLowPass}) {
    Require(std::isfinite(f->x1) && std::isfinite(f->x2) && std::isfinite(f->y1) &&
                std::isfinite(f->y2),
            "pll filter", step);
  }
  const MeasurementBlock &m = *c.measurement;
  for (int k = 0; k < 3; ++k) {
    Require(std::isfinite(m.sumSquares[k]) && std::isfinite(m.windowSumSquares[k]) &&
                std::isfinite(m.lineVoltageRms[k]),
            "line statistics", step);
  }
  Require(std::isfinite(m.meanLineVoltageRms) && std::isfinite(m.inverseDcLinkVoltage),
          "mean line voltage", step);
  for (const DecouplingCell *cell :
       {&c.sequenceFilter->rideThroughCell, &c.sequenceFilter->controlCell}) {
    Require(std::isfinite(cell->previousPosSeqD) && std::isfinite(cell->previousPosSeqQ) &&
                std::isfinite(cell->previousNegSeqD) && std::isfinite(cell->previousNegSeqQ),
            "sequence cell", step);
  }
  const CurrentControlBlock &cc = *c.currentControl;
  CheckLoop(cc.currentLoopD, "current loop d", step);
  CheckLoop(cc.currentLoopQ, "current loop q", step);
  CheckLoop(cc.currentLoopZero, "current loop zero", step);
  CheckLoop(cc.voltageLoopD, "voltage loop d", step);
  CheckLoop(cc.voltageLoopQ, "voltage loop q", step);
  CheckLoop(cc.innerCurrentLoopD, "inner current loop d", step);
  CheckLoop(cc.innerCurrentLoopQ, "inner current loop q", step);
  CheckLoop(cc.voltageSupportLoop, "voltage support loop", step);
  Require(std::isfinite(cc.currentLoopD.ki) && std::isfinite(cc.voltageRampD) &&
              std::isfinite(cc.voltageRampQ) && std::isfinite(cc.reactiveFeedForward),
          "current control ramps", step);
  Require(std::isfinite(cc.gridVoltageDFiltered) && std::isfinite(cc.gridVoltageQFiltered) &&
              std::isfinite(cc.converterVoltageDFiltered) &&
              std::isfinite(cc.converterVoltageQFiltered),
          "synchronism filters", step);
  for (int k = 0; k < 3; ++k) {
    Require(std::isfinite(cc.modulationPark.dqZero[k]), "modulation voltage", step);
  }
  const PowerControlBlock &pc = *c.powerControl;
  CheckLoop(pc.activePowerLoop, "active power loop", step);
  CheckLoop(pc.reactivePowerLoop, "reactive power loop", step);
  Require(std::isfinite(pc.activePowerRef) && std::isfinite(pc.reactivePowerRef) &&
              std::isfinite(pc.activeCurrentCommand) && std::isfinite(pc.reactiveCurrentCommand),
          "power references", step);
  const RideThroughBlock &rt = *c.rideThrough;
  Require(std::isfinite(rt.reactiveRef) && std::isfinite(rt.activeMagnitudeRef) &&
              std::isfinite(rt.reactiveRampState) && std::isfinite(rt.boostOffset),
          "ride-through references", step);
  Require(std::isfinite(rt.preFaultActiveFiltered) && std::isfinite(rt.preFaultReactiveFiltered) &&
              std::isfinite(rt.preFaultActive) && std::isfinite(rt.preFaultReactive),
          "ride-through pre-fault values", step);
  Require(std::isfinite(rt.voltagePu) && std::isfinite(rt.negSeqCurrentRef) &&
              std::isfinite(rt.faultReactiveRef),
          "ride-through detection", step);
}

Snapshot connected[2];  // ride-through off, on
ConverterController *work = nullptr;

ConverterController *NewController(const double *parameters = kDefaultParameterVector.data()) {
  ConverterController *c = nullptr;
  uint32_t storage[TARVELO_STORAGE_WORDS] = {};
  CreateController(&c, parameters, 0, storage);
  if (c == nullptr) std::abort();
  return c;
}

Snapshot ConnectedSnapshot(double mode) {
  tarvelo::fuzz::ResetProcessWideState();
  Snapshot s;
  s.controller = NewController();
  Segment grid{};
  grid.grid = Waveform{{kRatedAmplitude, kRatedAmplitude, kRatedAmplitude},
                       50.0,
                       {0.0, -2.0 * M_PI / 3.0, 2.0 * M_PI / 3.0},
                       {0.0, 0.0, 0.0}};
  grid.converterFollowsGrid = true;
  grid.dcLink = 0.55;
  grid.run = 1.0;
  grid.mode = mode;
  double in[TARVELO_INPUT_COUNT] = {};
  double out[TARVELO_OUTPUT_COUNT];
  uint32_t storage[TARVELO_STORAGE_WORDS] = {};
  for (; s.steps < 100000; ++s.steps) {
    FillInputs(grid, StepTime(s.steps), in);
    StepController(*s.controller, in, out, 0, storage);
  }
  if (s.controller->sequencer->state != STATE_RUNNING) std::abort();
  s.globals = ProcessWideState::Save();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The termination message is not wanted in the fuzzer's log.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  connected[0] = ConnectedSnapshot(1.0);
  connected[1] = ConnectedSnapshot(2.0);
  work = NewController();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  const int start = data.ConsumeIntegralInRange<int>(0, 2);
  long step = 0;
  if (start == 0) {
    double parameters[TARVELO_PARAMETER_COUNT];
    for (int k = 0; k < TARVELO_PARAMETER_COUNT; ++k) {
      const double d = kDefaultParameterVector[k];
      const double scale = d == 0.0 ? 1.0 : std::fabs(d);
      parameters[k] = data.ConsumeBool() ? d
                      : data.ConsumeBool()
                          ? 0.0
                          : data.ConsumeFloatingPointInRange<double>(-4.0 * scale, 4.0 * scale);
    }
    ReleaseController(work);
    work = NewController(parameters);
    tarvelo::fuzz::ResetProcessWideState();
  } else {
    const Snapshot &from = connected[start - 1];
    CopyController(*work, *from.controller);
    from.globals.Restore();
    step = from.steps;
  }
  double in[TARVELO_INPUT_COUNT] = {};
  double out[TARVELO_OUTPUT_COUNT] = {};
  uint32_t storage[TARVELO_STORAGE_WORDS] = {};
  long budget = 400000;  // steps per input, so one input never runs for long
  while (data.remaining_bytes() > 0 && budget > 0) {
    const Segment segment = AnySegment(data);
    for (long n = 0; n < segment.steps && budget > 0; ++n, --budget, ++step) {
      FillInputs(segment, StepTime(step), in);
      const bool fastTask = *work->phase6 == FAST_TASK_PHASE;
      StepController(*work, in, out, 0, storage);
      if (fastTask) CheckStates(*work, out, step);
    }
  }
  return 0;
}

#include "run/closed_loop.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "plant/converter_bridge.h"
#include "run/input_vector.h"

namespace tarvelo::sim {
namespace {

// Steps state->nextStep up to endStep; `step(inputs, outputs, time)` steps
// the controller and returns false to stop the run. A set `*stop` (raised by
// on_step) ends the run after that step, with false.
template <typename StepController>
bool RunSteps(const Scenario &scenario, long endStep, LoopState *state, StepController &&step,
              const StepCallback &onStep, const AdvanceCallback &beforeAdvance, const bool *stop) {
  Plant &plant = state->plant;
  StepRecord &record = state->record;
  const double sensorGain = scenario.plant.currentSensorGain;

  // The commands change only at their points: looked up again when one is due.
  double nextCommandTime = -kForever;

  for (long n = state->nextStep; n < endStep; ++n) {
    // Time from the step count, so that no rounding accumulates; the plant
    // keeps the same instant.
    record.time = StepTime(n);
    if (record.time >= nextCommandTime) {
      record.commands = CommandsAt(scenario, record.time);
      nextCommandTime = kForever;
      for (const CommandPoint &point : scenario.commands) {
        if (point.time > record.time) {
          nextCommandTime = point.time;
          break;
        }
      }
    }
    MeasurePlant(plant, &record.plant);
    if (sensorGain == 1.0) {
      BuildInputVector(record.plant, plant.state.activePowerMeter, plant.state.reactivePowerMeter,
                       record.commands, &record.inputs);
    } else {
      PlantSignals sensed = record.plant;
      for (double &i : sensed.converterCurrent) i *= sensorGain;
      BuildInputVector(sensed, plant.state.activePowerMeter, plant.state.reactivePowerMeter,
                       record.commands, &record.inputs);
    }
    if (!step(record.inputs.data(), record.outputs.data(), record.time)) {
      state->nextStep = n;
      return false;
    }

    PlantCommand command;
    const std::array<double, 3> references{record.outputs[0], record.outputs[1], record.outputs[2]};
    if (state->pending.empty()) {
      command.modulation = references;
    } else {
      command.modulation = state->pending[state->oldest];
      state->pending[state->oldest] = references;
      state->oldest = (state->oldest + 1) % state->pending.size();
    }
    command.breakerClosed = record.outputs[3] != 0.0;
    record.state = InferState(&state->inference, record.outputs, IsBlocked(command.modulation));
    record.plant.bridgeBlocked = IsBlocked(command.modulation);
    FeedLoopMeters(state, record.plant);
    record.poc = state->pocMeter.now;
    record.frameObserved = ObserveFrame(&state->frame, n, record.state, record.outputs,
                                        record.plant.converterCurrent, state->sourceMeter);
    record.frameOffset = state->frame.offset;
    if (onStep) onStep(record);
    if (stop != nullptr && *stop) {
      state->nextStep = n + 1;
      return false;
    }
    if (beforeAdvance) beforeAdvance(&plant, command);
    AdvancePlant(&plant, command, kControllerStep);
  }
  state->nextStep = endStep;
  return true;
}

}  // namespace

void StartLoopMeters(const Scenario &scenario, LoopState *state) {
  const PocRatings ratings{scenario.plant.gridVoltage, scenario.plant.ratedPower,
                           scenario.plant.gridFrequency, kControllerStep};
  StartPocMeter(&state->pocMeter, ratings);
  StartPocMeter(&state->sourceMeter, ratings);
}

void FeedLoopMeters(LoopState *state, const PlantSignals &signals) {
  UpdatePocMeter(&state->pocMeter, signals.gridVoltage, signals.breakerCurrent);
  UpdatePocMeterVoltage(&state->sourceMeter, signals.sourceVoltage);
}

void StartLoopState(const Scenario &scenario, LoopState *state) {
  Plant &plant = state->plant;
  plant.energyBookkeeping = false;  // nothing here reads it
  InitPlant(&plant, scenario.plant, scenario.events);
  state->inference = StateInference{};
  state->storage = {};
  state->record = StepRecord{};
  state->record.commands = CommandsAt(scenario, 0.0);
  state->record.plant = MeasurePlant(plant);
  state->record.inputs = BuildInputVector(state->record.plant, plant.state.activePowerMeter,
                                          plant.state.reactivePowerMeter, state->record.commands);
  const long delay = std::lround(scenario.plant.modulationDelay / kControllerStep);
  state->pending.assign(static_cast<std::size_t>(delay), std::array<double, 3>{0.0, 0.0, 0.0});
  state->oldest = 0;
  StartLoopMeters(scenario, state);
  state->frame = FrameObserver{};
  state->nextStep = 0;
}

long RunClosedLoop(const Scenario &scenario, const ControllerEntryPoints &controller,
                   const StepCallback &onStep, const AdvanceCallback &beforeAdvance,
                   const bool *stop) {
  LoopState state;
  StartLoopState(scenario, &state);
  HostInstance *instance = nullptr;
  controller.init(&instance, 0, 22, 22, scenario.controllerParameters.data(),
                  state.record.inputs.data(), state.record.outputs.data(), 1, state.storage.data(),
                  0.0, 0.0);
  const long steps = std::lround(scenario.duration / kControllerStep);
  uint32_t *storage = state.storage.data();
  RunSteps(
      scenario, steps, &state,
      [&](const double *inputs, double *outputs, double time) {
        controller.step(instance, 0, inputs, outputs, 1, storage, time);
        return true;
      },
      onStep, beforeAdvance, stop);
  controller.terminate(instance);
  return state.nextStep;
}

bool RunLoopOnImage(const Scenario &scenario, const ImageController &controller,
                    unsigned char *image, long endStep, LoopState *state,
                    const StepCallback &onStep, const AdvanceCallback &beforeAdvance,
                    const bool *stop) {
  uint32_t *storage = state->storage.data();
  return RunSteps(
      scenario, endStep, state,
      [&](const double *inputs, double *outputs, double) {
        return controller.step(controller.context, image, inputs, outputs, storage);
      },
      onStep, beforeAdvance, stop);
}

}  // namespace tarvelo::sim

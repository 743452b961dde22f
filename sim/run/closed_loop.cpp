#include "run/closed_loop.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "plant/converter_bridge.h"
#include "run/frame_observer.h"
#include "run/input_vector.h"
#include "run/state_inference.h"

namespace tarvelo::sim {

long RunClosedLoop(const Scenario &scenario, const ControllerEntryPoints &controller,
                   const StepCallback &onStep, const AdvanceCallback &beforeAdvance,
                   const bool *stop) {
  Plant plant;
  plant.energyBookkeeping = false;  // nothing here reads it
  InitPlant(&plant, scenario.plant, scenario.events);
  StateInference inference;

  // The host storage area: 25 words it owns and leaves untouched.
  std::array<std::uint32_t, 25> storage{};
  StepRecord record;
  record.commands = CommandsAt(scenario, 0.0);
  record.plant = MeasurePlant(plant);
  record.inputs = BuildInputVector(record.plant, plant.state.activePowerMeter,
                                   plant.state.reactivePowerMeter, record.commands);
  HostInstance *instance = nullptr;
  controller.init(&instance, 0, 22, 22, scenario.controllerParameters.data(), record.inputs.data(),
                  record.outputs.data(), 1, storage.data(), 0.0, 0.0);

  // References on their way to the bridge (a study of extra delay), in a
  // ring of `delay` slots; the breaker command acts at once.
  const long delay = std::lround(scenario.plant.modulationDelay / kControllerStep);
  std::vector<std::array<double, 3>> pending(static_cast<std::size_t>(delay),
                                             std::array<double, 3>{0.0, 0.0, 0.0});
  std::size_t oldest = 0;

  // Instruments outside the controller: a meter at the point of connection,
  // one on the grid source for the angle the controller's frame is held
  // against.
  PocMeter pocMeter, sourceMeter;
  const PocRatings ratings{scenario.plant.gridVoltage, scenario.plant.ratedPower,
                           scenario.plant.gridFrequency, kControllerStep};
  StartPocMeter(&pocMeter, ratings);
  StartPocMeter(&sourceMeter, ratings);
  FrameObserver frame;
  const double sensorGain = scenario.plant.currentSensorGain;

  // The commands change only at their points: looked up again when one is due.
  double nextCommandTime = -kForever;

  const long steps = std::lround(scenario.duration / kControllerStep);
  for (long n = 0; n < steps; ++n) {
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
    controller.step(instance, 0, record.inputs.data(), record.outputs.data(), 1, storage.data(),
                    record.time);

    PlantCommand command;
    const std::array<double, 3> references{record.outputs[0], record.outputs[1], record.outputs[2]};
    if (pending.empty()) {
      command.modulation = references;
    } else {
      command.modulation = pending[oldest];
      pending[oldest] = references;
      oldest = (oldest + 1) % pending.size();
    }
    command.breakerClosed = record.outputs[3] != 0.0;
    record.state = InferState(&inference, record.outputs, IsBlocked(command.modulation));
    record.plant.bridgeBlocked = IsBlocked(command.modulation);
    UpdatePocMeter(&pocMeter, record.plant.gridVoltage, record.plant.breakerCurrent);
    UpdatePocMeterVoltage(&sourceMeter, record.plant.sourceVoltage);
    record.poc = pocMeter.now;
    record.frameObserved = ObserveFrame(&frame, n, record.state, record.outputs,
                                        record.plant.converterCurrent, sourceMeter);
    record.frameOffset = frame.offset;
    if (onStep) onStep(record);
    if (stop != nullptr && *stop) {
      controller.terminate(instance);
      return n + 1;
    }
    if (beforeAdvance) beforeAdvance(&plant, command);
    AdvancePlant(&plant, command, kControllerStep);
  }
  controller.terminate(instance);
  return steps;
}

}  // namespace tarvelo::sim

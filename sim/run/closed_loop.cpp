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
                   const StepCallback &on_step, const AdvanceCallback &before_advance) {
  Plant plant;
  plant.energy_bookkeeping = false;  // nothing here reads it
  InitPlant(&plant, scenario.plant, scenario.events);
  StateInference inference;

  // The host storage area: 25 words it owns and leaves untouched.
  std::array<std::uint32_t, 25> storage{};
  StepRecord record;
  record.commands = CommandsAt(scenario, 0.0);
  record.plant = MeasurePlant(plant);
  record.inputs = BuildInputVector(record.plant, plant.state.active_power_meter,
                                   plant.state.reactive_power_meter, record.commands);
  HostInstance *instance = nullptr;
  controller.init(&instance, 0, 22, 22, scenario.controller_parameters.data(), record.inputs.data(),
                  record.outputs.data(), 1, storage.data(), 0.0, 0.0);

  // References on their way to the bridge (a study of extra delay), in a
  // ring of `delay` slots; the breaker command acts at once.
  const long delay = std::lround(scenario.plant.modulation_delay / kControllerStep);
  std::vector<std::array<double, 3>> pending(static_cast<std::size_t>(delay), std::array<double, 3>{0.0, 0.0, 0.0});
  std::size_t oldest = 0;

  // Instruments outside the controller: a meter at the point of connection,
  // one on the grid source for the angle the controller's frame is held
  // against.
  PocMeter poc_meter, source_meter;
  const PocRatings ratings{scenario.plant.grid_voltage, scenario.plant.rated_power, scenario.plant.grid_frequency,
                           kControllerStep};
  StartPocMeter(&poc_meter, ratings);
  StartPocMeter(&source_meter, ratings);
  FrameObserver frame;
  const double sensor_gain = scenario.plant.current_sensor_gain;

  // The commands change only at their points: looked up again when one is due.
  double next_command_time = -kForever;

  const long steps = std::lround(scenario.duration / kControllerStep);
  for (long n = 0; n < steps; ++n) {
    // Time from the step count, so that no rounding accumulates; the plant
    // keeps the same instant.
    record.time = StepTime(n);
    if (record.time >= next_command_time) {
      record.commands = CommandsAt(scenario, record.time);
      next_command_time = kForever;
      for (const CommandPoint &point : scenario.commands) {
        if (point.time > record.time) {
          next_command_time = point.time;
          break;
        }
      }
    }
    MeasurePlant(plant, &record.plant);
    if (sensor_gain == 1.0) {
      BuildInputVector(record.plant, plant.state.active_power_meter, plant.state.reactive_power_meter,
                       record.commands, &record.inputs);
    } else {
      PlantSignals sensed = record.plant;
      for (double &i : sensed.converter_current) i *= sensor_gain;
      BuildInputVector(sensed, plant.state.active_power_meter, plant.state.reactive_power_meter, record.commands,
                       &record.inputs);
    }
    controller.step(instance, 0, record.inputs.data(), record.outputs.data(), 1, storage.data(), record.time);

    PlantCommand command;
    const std::array<double, 3> references{record.outputs[0], record.outputs[1], record.outputs[2]};
    if (pending.empty()) {
      command.modulation = references;
    } else {
      command.modulation = pending[oldest];
      pending[oldest] = references;
      oldest = (oldest + 1) % pending.size();
    }
    command.breaker_closed = record.outputs[3] != 0.0;
    record.state = InferState(&inference, record.outputs, IsBlocked(command.modulation));
    record.plant.bridge_blocked = IsBlocked(command.modulation);
    UpdatePocMeter(&poc_meter, record.plant.grid_voltage, record.plant.breaker_current);
    UpdatePocMeterVoltage(&source_meter, record.plant.source_voltage);
    record.poc = poc_meter.now;
    record.frame_observed =
        ObserveFrame(&frame, n, record.state, record.outputs, record.plant.converter_current, source_meter);
    record.frame_offset = frame.offset;
    if (on_step) on_step(record);
    if (before_advance) before_advance(&plant, command);
    AdvancePlant(&plant, command, kControllerStep);
  }
  controller.terminate(instance);
  return steps;
}

}  // namespace tarvelo::sim

#include "run/finite_record.h"

#include <cmath>
#include <cstdio>

#include "record/record_columns.h"

namespace tarvelo::sim {
namespace {

bool AllFinite(const Phases &phases) {
  return std::isfinite(phases[0]) && std::isfinite(phases[1]) && std::isfinite(phases[2]);
}

bool PlantIsFinite(const PlantSignals &p) {
  return AllFinite(p.sourceVoltage) && AllFinite(p.gridVoltage) && AllFinite(p.converterVoltage) &&
         AllFinite(p.converterCurrent) && AllFinite(p.gridImpedanceCurrent) &&
         AllFinite(p.breakerCurrent) && AllFinite(p.faultCurrent) && std::isfinite(p.dcVoltage) &&
         std::isfinite(p.activePower) && std::isfinite(p.reactivePower) &&
         std::isfinite(p.frequency);
}

std::string Cause(const StepRecord &step) {
  for (std::size_t k = 0; k < step.outputs.size(); ++k) {
    if (!std::isfinite(step.outputs[k])) {
      return "the controller wrote a non-finite OutputVector " + std::to_string(k);
    }
  }
  if (!PlantIsFinite(step.plant)) {
    return "the plant model's state is no longer finite: its [plant] values ask more than the "
           "model can solve";
  }
  return "a value computed from the plant's finite signals overflowed";
}

}  // namespace

bool RecordIsFinite(const StepRecord &step, bool everyColumn, NonFiniteValue *found) {
  bool finite = PlantIsFinite(step.plant);
  for (std::size_t k = 0; k < step.outputs.size(); ++k) {
    finite = finite && std::isfinite(step.outputs[k]) && std::isfinite(step.inputs[k]);
  }
  if (finite && !everyColumn) return true;
  // The controller's outputs come before the columns derived from them
  // (the fault word's bits), so a non-finite word is named, never read as bits.
  for (const RecordColumn &column : RecordCatalogue()) {
    const double value = column.value(step);
    if (std::isfinite(value)) continue;
    found->column = column.name;
    found->value = value;
    found->cause = Cause(step);
    return false;
  }
  if (finite) return true;
  found->column = "(a value not recorded)";
  found->value = std::nan("");
  found->cause = Cause(step);
  return false;
}

std::string NonFiniteMessage(double time, const NonFiniteValue &found) {
  char text[120];
  std::snprintf(text, sizeof text, "the run stopped at t = %.6f s: column '%s' is %s", time,
                found.column.c_str(),
                std::isnan(found.value) ? "NaN" : (found.value > 0.0 ? "+inf" : "-inf"));
  return text + std::string(" (") + found.cause + ")";
}

}  // namespace tarvelo::sim

#include "run/reference_tables.h"

#include <cstdio>

#include "plant/plant_parameters.h"
#include "record/record_columns.h"
#include "tarvelo/fault_bits.h"
#include "tarvelo/parameters.h"

namespace tarvelo::sim {

std::string PlantParameterTable() {
  const PlantParameters defaults;
  std::string out = "| key | unit | default | meaning |\n|---|---|---|---|\n";
  for (const auto &p : kPlantParameterTable) {
    char line[400];
    std::snprintf(line, sizeof line, "| `%s` | %s | %.10g | %s |\n", p.key, UnitSymbol(p.dimension),
                  defaults.*(p.member), p.description);
    out += line;
  }
  for (const auto &c : kPlantChoiceTable) {
    std::string words;
    for (const char *w : c.choices) {
      if (w != nullptr) words += std::string(words.empty() ? "" : " or ") + "`\"" + w + "\"`";
    }
    out += std::string("| `") + c.key + "` | word | `\"" + PlantChoiceWord(defaults, c.key) +
           "\"` | " + c.description + ": " + words + " |\n";
  }
  return out;
}

std::string RecordSignalTable() {
  std::string out = "| column | unit | meaning |\n|---|---|---|\n";
  for (const auto &c : RecordCatalogue()) {
    out += "| `" + c.name + "` | " + c.unit + " | " + c.description + " |\n";
  }
  return out;
}

namespace {

std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

}  // namespace

std::string ControllerParameterTable() {
  std::string out =
      "| element | name | unit | default | range | in force | meaning "
      "|\n|---|---|---|---|---|---|---|\n";
  for (const auto &p : kParameters) {
    const std::string range =
        !p.read ? "any finite value" : Number(p.minimum) + " to " + Number(p.maximum);
    const char *when = !p.read ? "not read" : (p.actsAfterStartup ? "whole run" : "start-up only");
    out += "| " + std::to_string(p.element) + " | `" + p.name + "` | " + p.unit + " | " +
           Number(p.defaultValue) + " | " + range + " | " + when + " | " + p.group + ": " +
           p.description + " |\n";
  }
  return out;
}

std::string ProtectionStageTable() {
  std::string out =
      "| stage | trips when | for | releases | fault bit | acts |\n|---|---|---|---|---|---|\n";
  for (const auto &s : kProtectionStages) {
    const bool voltage = std::string(s.quantity) == "voltage_pu";
    const char *unit = voltage ? " pu" : " Hz";
    char trips[120], delay[80], release[120];
    std::snprintf(trips, sizeof trips, "`%s` %s %.10g%s", s.quantity,
                  s.over ? ">=" : "<=", s.threshold, unit);
    std::snprintf(delay, sizeof delay, "%d slow ticks (%.3g s)", s.tripTicks,
                  s.tripTicks * kSlowTickSeconds);
    if (voltage) {
      std::snprintf(release, sizeof release, "never (release band %.3g pu)", s.releaseMargin);
    } else {
      std::snprintf(release, sizeof release, "%s %.10g Hz for %d ticks (%.3g s)",
                    s.over ? "below" : "above",
                    s.over ? s.threshold - s.releaseMargin : s.threshold + s.releaseMargin,
                    kReleaseTicks, kReleaseTicks * kSlowTickSeconds);
    }
    out += std::string("| ") + s.name + " | " + trips + " | " + delay + " | " + release + " | " +
           std::to_string(s.faultBit) + " `" + FaultWordNames(s.faultBit) + "` | " + s.condition +
           " |\n";
  }
  return out;
}

std::string FaultBitTable() {
  std::string out = "| bit value | name | record column | set by |\n|---|---|---|---|\n";
  for (const auto &b : kFaultBits) {
    out += "| " + std::to_string(b.value) + " | `" + b.name + "` | `" + b.column + "` | " +
           b.description + " |\n";
  }
  return out;
}

}  // namespace tarvelo::sim

#include "run/reference_tables.h"

#include <cstdio>

#include "plant/plant_parameters.h"
#include "run/record_columns.h"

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
    out += std::string("| `") + c.key + "` | word | `\"" + PlantChoiceWord(defaults, c.key) + "\"` | " +
           c.description + ": " + words + " |\n";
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

}  // namespace tarvelo::sim

#include "scenario/builtin_scenarios.h"

#include <filesystem>

#include "run/embedded_files.h"
#include "scenario/scenario_reader.h"

namespace tarvelo::sim {

std::vector<std::string> BuiltinScenarioNames() {
  std::vector<std::string> names;
  for (const auto &file : BuiltinScenarioFiles()) names.emplace_back(file.name);
  return names;
}

bool LoadBuiltinScenario(const std::string &name, Scenario *scenario, std::string *error) {
  for (const auto &file : BuiltinScenarioFiles()) {
    if (name == file.name) {
      if (!ReadScenario(file.text, "built-in:" + name, scenario, error)) return false;
      if (scenario->name.empty()) scenario->name = name;
      return true;
    }
  }
  std::string list;
  for (const auto &n : BuiltinScenarioNames()) list += (list.empty() ? "" : ", ") + n;
  *error = "no scenario file '" + name + "' and no built-in scenario of that name (built-in: " + list + ")";
  return false;
}

bool LoadScenario(const std::string &name_or_path, Scenario *scenario, std::string *error) {
  const std::filesystem::path path(name_or_path);
  if (path.extension() == ".toml" || std::filesystem::is_regular_file(path)) {
    return ReadScenarioFile(name_or_path, scenario, error);
  }
  return LoadBuiltinScenario(name_or_path, scenario, error);
}

}  // namespace tarvelo::sim

/*
 * Resolves a scenario name or path to a parsed Scenario. The names and descriptions of built-ins
 * come from the embedded file list, and a built-in is parsed from its embedded text through
 * ReadScenario. LoadScenario sends anything that looks like a file to ReadScenarioFile instead,
 * and the overrides reach the reader unchanged on both paths.
 */
#include "scenario/builtin_scenarios.h"

#include <cstdio>
#include <filesystem>

#include "common/embedded_files.h"
#include "scenario/scenario_reader.h"

namespace tarvelo::sim {

std::vector<std::string> BuiltinScenarioNames() {
  std::vector<std::string> names;
  for (const auto &file : BuiltinScenarioFiles()) names.emplace_back(file.name);
  return names;
}

bool LoadBuiltinScenario(const std::string &name, Scenario *scenario, std::string *error,
                         const std::vector<ScenarioOverride> &overrides) {
  for (const auto &file : BuiltinScenarioFiles()) {
    if (name == file.name) {
      if (!ReadScenario(file.text, "built-in:" + name, scenario, error, overrides)) return false;
      // ReadScenario already fills an empty name from the origin's file stem, so this applies only
      // when that stem is empty too.
      if (scenario->name.empty()) scenario->name = name;
      return true;
    }
  }
  std::string list;
  // The error lists every built-in name, comma-separated, so the user sees what was available.
  for (const auto &n : BuiltinScenarioNames()) list += (list.empty() ? "" : ", ") + n;
  *error = "no scenario file '" + name +
           "' and no built-in scenario of that name (built-in: " + list + ")";
  return false;
}

bool LoadScenario(const std::string &nameOrPath, Scenario *scenario, std::string *error,
                  const std::vector<ScenarioOverride> &overrides) {
  const std::filesystem::path path(nameOrPath);
  // A .toml extension counts as a path even when no such file exists, so a mistyped file name gets
  // the file reader's error instead of the built-in list.
  if (path.extension() == ".toml" || std::filesystem::exists(path)) {
    return ReadScenarioFile(nameOrPath, scenario, error, overrides);
  }
  return LoadBuiltinScenario(nameOrPath, scenario, error, overrides);
}

std::string BuiltinScenarioList() {
  std::string list;
  for (const auto &file : BuiltinScenarioFiles()) {
    Scenario scenario;
    std::string error;
    // Each built-in is fully parsed just to get its description; a built-in that does not read
    // shows the reader's error in the description column.
    const bool read = ReadScenario(file.text, file.name, &scenario, &error);
    char line[400];
    // The name is left-aligned in 24 columns; snprintf cuts a longer line at the buffer's 400
    // bytes.
    std::snprintf(line, sizeof line, "%-24s %s\n", file.name,
                  read ? scenario.description.c_str() : error.c_str());
    list += line;
  }
  return list;
}

}  // namespace tarvelo::sim

// `tarvelo check --report DIR`: results.json (docs/report.md) from the
// scenarios' entries, then DIR/report.html (and report.pdf) by the report
// generator the program carries (report/tarvelo_report.py).
#ifndef TARVELO_CLI_CHECK_REPORT_H
#define TARVELO_CLI_CHECK_REPORT_H

#include <string>
#include <vector>

#include "gridcode/grid_code.h"
#include "scenario/scenario.h"

namespace tarvelo {

struct CheckReportSettings {
  std::string folder;  // DIR
  bool pdf = false;
  std::vector<sim::GridCode> codes;
  std::string commandLine;
  std::string libraryPath;
};

// The SHA-256 of the scenario set: each scenario's name (a file's name
// without its folder) and text, in order, and the --set arguments applied
// to all.
std::string ScenarioSetHash(const std::vector<std::string> &names,
                            const std::vector<std::string> &overrides);

// entries: each scenario's JSON object, in the order of `scenarios`.
bool WriteCheckReport(const CheckReportSettings &settings,
                      const std::vector<const sim::Scenario *> &scenarios,
                      const std::vector<std::string> &entries, const std::string &scenarioSetHash,
                      std::string *error);

}  // namespace tarvelo

#endif

#include "run/scenario_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "run/comtrade_recorder.h"
#include "run/csv_recorder.h"
#include "run/progress_bar.h"
#include "run/record_columns.h"

namespace tarvelo::sim {

bool RunScenarioSession(const Scenario &scenario, const ControllerEntryPoints &controller,
                        const SessionOptions &options, SessionResult *result, std::string *error) {
  const auto started = std::chrono::steady_clock::now();
  const std::vector<const RecordColumn *> columns = SelectColumns(scenario.record.signals);
  const long decimation = std::max(1L, std::lround(scenario.record.interval / kControllerStep));
  const std::string stem = options.folder + "/" + scenario.name;

  CsvRecorder csv;
  if (options.csv) {
    result->csv_path = stem + ".csv";
    if (!OpenCsvRecorder(&csv, result->csv_path, columns, decimation, error)) return false;
  }
  const bool comtrade = options.comtrade || scenario.record.comtrade;
  ComtradeRecorder record;
  if (comtrade) StartComtrade(&record, columns, decimation);
  SummaryCollector collector;
  StartSummary(&collector, scenario);
  ProgressBar bar;
  StartProgress(&bar, scenario.name, options.progress ? scenario.duration : 0.0);

  RunClosedLoop(scenario, controller, [&](const StepRecord &step) {
    CollectStep(&collector, step);
    if (options.csv) RecordCsvStep(&csv, step);
    if (comtrade) RecordComtradeStep(&record, step);
    UpdateProgress(&bar, step.time);
  });
  FinishProgress(&bar);

  if (options.csv && !CloseCsvRecorder(&csv, error)) return false;
  // The COMTRADE trigger is the first grid event within the run.
  double trigger = kForever;
  for (const GridEvent &event : scenario.events) {
    if (event.start < scenario.duration) trigger = std::min(trigger, event.start);
  }
  if (trigger == kForever) trigger = 0.0;
  if (comtrade && !WriteComtrade(record, stem, scenario.name, scenario.plant.grid_frequency, trigger, error))
    return false;
  result->summary = Summarise(collector, scenario);
  result->wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return true;
}

}  // namespace tarvelo::sim

#include "run/scenario_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "run/comtrade_recorder.h"
#include "run/csv_recorder.h"
#include "run/fine_recorder.h"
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

  const bool pq = options.pq_samples && scenario.steady_from >= 0.0 && scenario.steady_to > scenario.steady_from;
  result->pq_current = result->pq_voltage = PhaseRecord{};
  FineRecorder fine;
  const bool fine_wanted = options.csv && scenario.record.fine_from >= 0.0;
  if (fine_wanted) {
    result->fine_csv_path = stem + "_fine.csv";
    if (!OpenFineRecorder(&fine, result->fine_csv_path, scenario.record.fine_from, scenario.record.fine_to,
                          scenario.record.fine_interval, error)) {
      return false;
    }
  }

  RunClosedLoop(
      scenario, controller,
      [&](const StepRecord &step) {
        CollectStep(&collector, step);
        if (options.csv) RecordCsvStep(&csv, step);
        if (comtrade) RecordComtradeStep(&record, step);
        if (pq && step.time >= scenario.steady_from && step.time < scenario.steady_to) {
          if (result->pq_current.samples[0].empty()) {
            result->pq_current.start = result->pq_voltage.start = step.time;
            result->pq_current.interval = result->pq_voltage.interval = kControllerStep;
          }
          for (int p = 0; p < 3; ++p) {
            result->pq_current.samples[p].push_back(step.plant.breaker_current[p]);
            result->pq_voltage.samples[p].push_back(step.plant.grid_voltage[p]);
          }
        }
        if (options.observer) options.observer(step);
        UpdateProgress(&bar, step.time);
      },
      fine_wanted ? AdvanceCallback([&](Plant *plant, const PlantCommand &command) {
        RecordFineStep(&fine, plant, command, kControllerStep);
      })
                  : AdvanceCallback());
  FinishProgress(&bar);
  if (fine_wanted && !CloseFineRecorder(&fine, error)) return false;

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

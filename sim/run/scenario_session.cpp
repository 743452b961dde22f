/*
 * Runs one scenario's closed loop, from standstill or from a saved steady state, and turns its
 * steps into records and a summary. Every recorder is opened before the loop, and one step
 * callback feeds them all in a fixed order: finiteness check, summary collector, text record,
 * COMTRADE, power-quality samples, observer, progress bar. After the loop the fine and text
 * records are closed before a non-finite stop is reported, so a stopped run still leaves its
 * partial record. COMTRADE is written and the summary computed only when the run finished cleanly.
 */
#include "run/scenario_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "record/record_columns.h"
#include "run/comtrade_recorder.h"
#include "run/csv_recorder.h"
#include "run/fine_recorder.h"
#include "run/finite_record.h"
#include "run/progress_bar.h"

namespace tarvelo::sim {

bool RunScenarioSession(const Scenario &scenario, const ControllerEntryPoints &controller,
                        const SessionOptions &options, SessionResult *result, std::string *error) {
  const auto started = std::chrono::steady_clock::now();
  const std::vector<const RecordColumn *> columns = SelectColumns(scenario.record.signals);
  // Record interval in controller steps, rounded and at least 1: an interval of 2.4 steps keeps
  // every second step, and one under half a step still keeps every step.
  const long decimation = std::max(1L, std::lround(scenario.record.interval / kControllerStep));
  // The name comes from the scenario text: it names a file in the folder,
  // nowhere else.
  std::string name = std::filesystem::path(scenario.name).filename().string();
  // filename() of a name ending in a slash is empty, and "." or ".." would name a folder rather
  // than a file.
  if (name.empty() || name == "." || name == "..") name = "record";
  const std::string stem = options.folder + "/" + name;

  // The text record, plain or compressed; a COMTRADE record (binary) in
  // its place, or beside it when asked for. Nothing without records.
  const bool csvWanted = options.records && options.csv;
  const bool text = csvWanted && options.format != RecordFormat::COMTRADE;
  const bool binaryComtrade = csvWanted && options.format == RecordFormat::COMTRADE;
  CsvRecorder csv;
  result->recordPath.clear();
  if (csvWanted) result->recordPath = stem + RecordExtension(options.format);
  if (text && !OpenCsvRecorder(&csv, result->recordPath, columns, decimation, error)) return false;
  // A binary COMTRADE format replaces the text record, while the option or the scenario's own flag
  // adds COMTRADE beside it.
  const bool comtrade =
      binaryComtrade || (options.records && (options.comtrade || scenario.record.comtrade));
  ComtradeRecorder record;
  if (comtrade) StartComtrade(&record, columns, decimation);
  record.binary = binaryComtrade;
  SummaryCollector collector;
  StartSummary(&collector, scenario);
  ProgressBar bar;
  StartProgress(&bar, scenario.name, options.progress ? scenario.duration : 0.0);

  double steadyFrom = 0.0, steadyTo = 0.0;
  SteadyWindow(scenario, &steadyFrom, &steadyTo);
  // Samples are kept only for a non-empty window that starts at or after zero.
  const bool pq = options.pqSamples && steadyTo > steadyFrom && steadyFrom >= 0.0;
  result->pqCurrent = result->pqVoltage = PhaseRecord{};
  FineRecorder fine;
  const bool fineWanted = csvWanted && scenario.record.fineFrom >= 0.0;
  if (fineWanted) {
    result->fineCsvPath = stem + "_fine.csv";
    if (!OpenFineRecorder(&fine, result->fineCsvPath, scenario.record.fineFrom,
                          scenario.record.fineTo, scenario.record.fineInterval, error)) {
      return false;
    }
  }

  // A non-finite value stops the run before anything reads it; every
  // column is checked on the steps a record row is taken, whether or not a
  // record is written.
  bool stopped = false;
  long stepCount = 0;
  double nonFiniteTime = 0.0;
  NonFiniteValue nonFinite;
  const StepCallback onStep = [&](const StepRecord &step) {
    // Checked before the increment, so step 0 and every decimation-th step after it are the ones
    // whose columns are all checked.
    if (!RecordIsFinite(step, stepCount++ % decimation == 0, &nonFinite)) {
      // The loop reads `stopped` through its pointer and ends, and this step reaches no recorder
      // or collector.
      stopped = true;
      nonFiniteTime = step.time;
      return;
    }
    CollectStep(&collector, step);
    if (text) RecordCsvStep(&csv, step);
    if (comtrade) RecordComtradeStep(&record, step);
    if (pq && step.time >= steadyFrom && step.time < steadyTo) {
      // The first step inside the window fixes the start time and sample interval of both phase
      // records.
      if (result->pqCurrent.samples[0].empty()) {
        result->pqCurrent.start = result->pqVoltage.start = step.time;
        result->pqCurrent.interval = result->pqVoltage.interval = kControllerStep;
      }
      for (int p = 0; p < 3; ++p) {
        result->pqCurrent.samples[p].push_back(step.plant.breakerCurrent[p]);
        result->pqVoltage.samples[p].push_back(step.plant.gridVoltage[p]);
      }
    }
    if (options.observer) options.observer(step);
    UpdateProgress(&bar, step.time);
  };
  const AdvanceCallback beforeAdvance =
      fineWanted ? AdvanceCallback([&](Plant *plant, const PlantCommand &command) {
        RecordFineStep(&fine, plant, command, kControllerStep);
      })
                 : AdvanceCallback();
  result->start = RunStart{};
  if (options.steady == nullptr) {
    RunClosedLoop(scenario, controller, onStep, beforeAdvance, &stopped);
  } else if (!RunFromSteadyState(scenario, *options.steady, onStep, beforeAdvance, &result->start,
                                 error, &stopped) &&
             !stopped) {
    FinishProgress(&bar);
    return false;
  }
  result->steps = stepCount;
  FinishProgress(&bar);
  if (fineWanted && !CloseFineRecorder(&fine, error)) return false;

  if (text && !CloseCsvRecorder(&csv, error)) return false;
  if (stopped) {
    *error = NonFiniteMessage(nonFiniteTime, nonFinite) +
             (text ? "; the record up to that step is kept in " + result->recordPath : "");
    return false;
  }
  // The COMTRADE trigger is the first grid event within the run.
  double trigger = kForever;
  for (const GridEvent &event : scenario.events) {
    if (event.start < scenario.duration) trigger = std::min(trigger, event.start);
  }
  // With no event inside the run, the trigger is at time zero.
  if (trigger == kForever) trigger = 0.0;
  if (comtrade &&
      !WriteComtrade(record, stem, scenario.name, scenario.plant.gridFrequency, trigger, error))
    return false;
  result->summary = Summarise(collector, scenario);
  result->wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return true;
}

}  // namespace tarvelo::sim

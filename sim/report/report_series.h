// The time series of one run that the compliance report draws: the
// quantities at the point of connection, the reactive current against the
// controller's law, converter current, modulation, state and fault word,
// frequency where it moves. Collected step by step during the run (nothing
// is read back from the record), thinned to chart resolution over the whole
// run and, finer, over a zoom window around each event.
#ifndef TARVELO_SIM_REPORT_REPORT_SERIES_H
#define TARVELO_SIM_REPORT_REPORT_SERIES_H

#include <string>
#include <vector>

#include "record/step_record.h"
#include "report/series_buckets.h"
#include "scenario/scenario.h"

namespace tarvelo::sim {

struct ReportWindow {
  std::string label;
  double from = 0.0, to = 0.0;  // s
};

struct ReportSeries {
  const Scenario *scenario = nullptr;
  bool frequencyEvents = false;
  SeriesBuckets whole;
  std::vector<ReportWindow> windows;
  std::vector<SeriesBuckets> zooms;
  // The law's reference point per voltage event: the mean reactive current
  // reference and measured reactive current over 100 ms before it.
  struct LawWindow {
    double start = 0.0, end = 0.0;  // s, the chain of touching events
    double preFrom = 0.0;
    double refSum = 0.0, iqSum = 0.0;
    long count = 0;
  };
  std::vector<LawWindow> lawWindows;
  // Per event (in start order): the positive-sequence voltage at the point
  // of connection once the meter's one-cycle window lies inside the event.
  struct EventExtremes {
    double start = 0.0, from = 0.0, end = 0.0;  // s
    double low = 0.0, high = 0.0;               // pu
    // One-cycle RMS: the lowest and highest phase-to-ground voltage (pu of
    // the nominal phase voltage) and line voltage (pu of the nominal line
    // voltage) over the three phases.
    double lowPhase = 0.0, highPhase = 0.0, lowLine = 0.0, highLine = 0.0;
    long count = 0;
  };
  std::vector<EventExtremes> extremes;
  std::vector<double> values;  // one step's, reused
};

// Buckets over the whole run (points ~ 2 x `buckets`) and each zoom.
void StartReportSeries(ReportSeries *series, const Scenario &scenario, int buckets = 500,
                       int zoomBuckets = 400);
void CollectReportStep(ReportSeries *series, const StepRecord &record);

// The keys of the collected signals, in order.
const std::vector<std::string> &ReportSeriesKeys();

// "series": {...}, "panels": [...], "zooms": [...] (without braces around
// them): the JSON members of a scenario in results.json.
std::string ReportSeriesJson(const ReportSeries &series);

// The voltage at the point of connection during the event starting at
// `start`: false if it was never measured there.
bool MeasuredEventVoltage(const ReportSeries &series, double start, double *low, double *high);

// Every measure of the voltage over the event starting at `start`.
struct EventVoltages {
  double lowPos = 0.0, highPos = 0.0;      // pu, positive sequence
  double lowPhase = 0.0, highPhase = 0.0;  // pu, phase to ground, one-cycle RMS
  double lowLine = 0.0, highLine = 0.0;    // pu, phase to phase, one-cycle RMS
};
bool MeasuredEventVoltages(const ReportSeries &series, double start, EventVoltages *voltages);

// The zoom windows of a scenario's events, within the run.
std::vector<ReportWindow> EventWindows(const Scenario &scenario);

}  // namespace tarvelo::sim

#endif

// Power quality of a recorded run at its point of connection: the current
// and voltage spectra of a span of the record (harmonic_analysis.h), THD,
// TDD and TRD, set against the limits of one or more standards
// (distortion_limits.h), as text and as tables for the spectrum plot.
#ifndef TARVELO_SIM_PQ_PQ_REPORT_H
#define TARVELO_SIM_PQ_PQ_REPORT_H

#include <string>
#include <vector>

#include "pq/distortion_limits.h"
#include "pq/harmonic_analysis.h"

namespace tarvelo::sim {

// Reads the columns `prefix`_a, _b, _c (and time) of a CSV record of
// `tarvelo sim`, plain or gzip-compressed, for the samples between from and
// to.
bool ReadPhaseRecord(const std::string &csvPath, const std::string &prefix, double from, double to,
                     PhaseRecord *record, std::string *error);

// The samples' times must be evenly spaced, two at least: sets the record's
// start and interval (`path` and the span name the record in a message).
bool CheckPhaseTimes(const std::string &path, const std::vector<double> &times, double from,
                     double to, PhaseRecord *record, std::string *error);

// The time of a CSV record's last sample, s.
bool ReadRecordEndTime(const std::string &path, double *last, std::string *error);

struct PqSettings {
  double fundamental = 50.0;  // Hz
  double baseCurrent = 0.0;   // A RMS: I_L of the TDD, rated current of the TRD
  double iscIl = 5.0;         // short-circuit ratio at the connection
  std::vector<DistortionLimits> limits;
};

struct PqResult {
  SpectrumAnalysis current, voltage;
  std::string text;               // the report
  std::string harmonicsCsv;       // one row per harmonic order 1..50
  std::string interharmonicsCsv;  // one row per interharmonic group
  int exceeded = 0;               // limits exceeded
};

void BuildPqReport(const SpectrumAnalysis &current, const SpectrumAnalysis &voltage,
                   const PqSettings &settings, PqResult *out);

}  // namespace tarvelo::sim

#endif

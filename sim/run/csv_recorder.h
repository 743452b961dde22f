// Writes the chosen columns of every n-th step to a CSV file whose header
// names each column with its unit: "grid_voltage_a [V]". A path ending in
// .gz gets the same text gzip-compressed (numpy and pandas read it as it is).
#ifndef TARVELO_SIM_RUN_CSV_RECORDER_H
#define TARVELO_SIM_RUN_CSV_RECORDER_H

#include <cstdio>
#include <string>
#include <vector>

#include "record/record_columns.h"

struct gzFile_s;

namespace tarvelo::sim {

struct CsvRecorder {
  std::FILE *file = nullptr;
  gzFile_s *gzip = nullptr;  // instead of `file` for a .gz path
  std::vector<const RecordColumn *> columns;
  long decimation = 1;  // steps per row
  long step = 0;
  std::string buffer;
};

bool OpenCsvRecorder(CsvRecorder *recorder, const std::string &path,
                     std::vector<const RecordColumn *> columns, long decimation,
                     std::string *error);
void RecordCsvStep(CsvRecorder *recorder, const StepRecord &record);
bool CloseCsvRecorder(CsvRecorder *recorder, std::string *error);

// Shortest text that reads back as the same double.
void AppendNumber(std::string *out, double value);

}  // namespace tarvelo::sim

#endif

// Writes the chosen columns of every n-th step to a CSV file whose header
// names each column with its unit: "grid_voltage_a [V]".
#ifndef TARVELO_SIM_RUN_CSV_RECORDER_H
#define TARVELO_SIM_RUN_CSV_RECORDER_H

#include <cstdio>
#include <string>
#include <vector>

#include "record/record_columns.h"

namespace tarvelo::sim {

struct CsvRecorder {
  std::FILE *file = nullptr;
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

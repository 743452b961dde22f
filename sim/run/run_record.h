// The record of a run of `tarvelo sim` as the commands that read runs find
// it (compare, plot, pq): a run's output folder, or a record file itself,
// in any of the formats the simulator writes.
#ifndef TARVELO_SIM_RUN_RUN_RECORD_H
#define TARVELO_SIM_RUN_RUN_RECORD_H

#include <string>

namespace tarvelo::sim {

enum class RecordFormat {
  CSV,       // <scenario>.csv
  CSV_GZIP,  // <scenario>.csv.gz: the same text, gzip-compressed
  COMTRADE,  // <scenario>.cfg and .dat, binary samples
};

struct RunRecord {
  std::string path;    // the record (for COMTRADE its .cfg)
  std::string folder;  // the folder it lies in ("." for a bare file name)
  RecordFormat format = RecordFormat::CSV;
};

// "csv", "csv.gz" or "comtrade".
bool ParseRecordFormat(const std::string &text, RecordFormat *format, std::string *error);
const char *RecordFormatName(RecordFormat format);

// The file name ending of a format's record: ".csv", ".csv.gz", ".cfg".
const char *RecordExtension(RecordFormat format);

// `run` is a record file or a run folder holding exactly one record (not
// counting the fine record and the tables `tarvelo pq` writes). A folder
// holding the same record in several formats gives the CSV, then the gzip
// CSV, then COMTRADE.
bool FindRunRecord(const std::string &run, RunRecord *record, std::string *error);

}  // namespace tarvelo::sim

#endif

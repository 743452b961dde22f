/*
 * Finds the one record a run left, given either a record file or a run's output folder, and maps
 * record formats to and from their command-line names and file endings. A file is accepted by its
 * ending alone. A folder is scanned, side tables are skipped, and records are grouped by name,
 * keeping the format earliest in the enum. Exactly one name must remain.
 */
#include "run/run_record.h"

#include <filesystem>
#include <map>

namespace tarvelo::sim {
namespace {

bool EndsWith(const std::string &text, const std::string &end) {
  // The name must be longer than the ending, so a file named just ".csv" is no record.
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The format a file name says, if it is one of a run's records.
bool FormatOfName(const std::string &name, RecordFormat *format) {
  for (RecordFormat f : {RecordFormat::CSV_GZIP, RecordFormat::CSV, RecordFormat::COMTRADE}) {
    if (EndsWith(name, RecordExtension(f))) {
      *format = f;
      return true;
    }
  }
  return false;
}

// Files beside the record that are not it: the fine record and the tables
// of `tarvelo pq`.
bool IsOtherTable(const std::string &name) {
  // rfind from position 0 only tests for the "pq_" prefix.
  return name.rfind("pq_", 0) == 0 || EndsWith(name, "_fine.csv") || EndsWith(name, "_fine.csv.gz");
}

}  // namespace

bool ParseRecordFormat(const std::string &text, RecordFormat *format, std::string *error) {
  // Matching is exact and case-sensitive; any other text leaves *format unchanged and fills
  // *error.
  for (RecordFormat f : {RecordFormat::CSV, RecordFormat::CSV_GZIP, RecordFormat::COMTRADE}) {
    if (text == RecordFormatName(f)) {
      *format = f;
      return true;
    }
  }
  *error = "--format " + text + ": expected csv, csv.gz or comtrade";
  return false;
}

const char *RecordFormatName(RecordFormat format) {
  switch (format) {
    case RecordFormat::CSV_GZIP: return "csv.gz";
    case RecordFormat::COMTRADE: return "comtrade";
    // CSV breaks out to the shared default below, which also answers any value outside the enum.
    case RecordFormat::CSV: break;
  }
  return "csv";
}

const char *RecordExtension(RecordFormat format) {
  switch (format) {
    case RecordFormat::CSV_GZIP: return ".csv.gz";
    case RecordFormat::COMTRADE: return ".cfg";
    case RecordFormat::CSV: break;
  }
  return ".csv";
}

bool FindRunRecord(const std::string &run, RunRecord *record, std::string *error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_regular_file(run, ec)) {
    const std::string name = fs::path(run).filename().string();
    if (!FormatOfName(name, &record->format)) {
      *error = run + ": not a run's record (expected .csv, .csv.gz or a COMTRADE .cfg)";
      return false;
    }
    record->path = run;
    record->folder = fs::path(run).parent_path().string();
    // A bare file name has an empty parent path; "." keeps the folder usable.
    if (record->folder.empty()) record->folder = std::string(".");
    return true;
  }
  if (!fs::is_directory(run, ec)) {
    *error = run + ": no such run folder or record";
    return false;
  }
  // Per record name, the first format in order of preference.
  std::map<std::string, RunRecord> byStem;
  for (const auto &entry : fs::directory_iterator(run, ec)) {
    const std::string name = entry.path().filename().string();
    RecordFormat format = RecordFormat::CSV;
    if (!entry.is_regular_file(ec) || IsOtherTable(name) || !FormatOfName(name, &format)) continue;
    // E.g. "dip.csv.gz" loses the 7 characters of ".csv.gz", giving the stem "dip".
    const std::string stem =
        name.substr(0, name.size() - std::string(RecordExtension(format)).size());
    auto found = byStem.find(stem);
    // The enum's order is the preference: with dip.csv and dip.cfg both present, CSV < COMTRADE
    // keeps dip.csv whichever the listing gives first.
    if (found == byStem.end() || format < found->second.format)
      byStem[stem] = RunRecord{entry.path().string(), run, format};
  }
  // Two different stems, such as dip.csv and swell.csv, are rejected rather than one being picked.
  if (byStem.size() != 1) {
    *error = run + (byStem.empty() ? ": no record in the folder (was it run with --no-csv?)"
                                   : ": more than one record in the folder; name the one to read");
    return false;
  }
  *record = byStem.begin()->second;
  return true;
}

}  // namespace tarvelo::sim

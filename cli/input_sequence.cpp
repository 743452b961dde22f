/*
 * Loads the inputs a replay feeds to the controller. They come either from binary .bin files of 23
 * float64 values per record, or from text that is a CSV with a header or a trace whose lines end
 * with a comma. ParseInputSequence picks the parser and then checks the times; any failure leaves
 * the sequence empty. ReadInputSequence reads a size-bounded file and chooses the format by its
 * extension. DefaultInputSequence builds a balanced three-phase sequence without any file.
 */
#include "input_sequence.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "common/text_file_reader.h"
#include "tarvelo/signals.h"
#include "tarvelo_loader.h"

namespace tarvelo {
namespace {

// Each record holds a time followed by this many inputs, 23 values in all.
constexpr int kInputs = 22;

std::string Location(const std::string &path, size_t line) {
  return path + ":" + std::to_string(line) + ": ";
}

// Trims spaces and tabs at both ends and a carriage return at the end, and drops one leading '+',
// which from_chars rejects. The whole rest must parse: " +1.5\r" gives 1.5, but "1.5x" fails.
bool ParseNumber(std::string_view text, double *value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  if (text.empty()) return false;
  if (text.front() == '+') text.remove_prefix(1);
  const auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Empty fields are kept: "a,,b," splits into "a", "", "b", "".
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t comma = line.find(',', start);
    fields.push_back(line.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

bool ParseBinary(const std::string &bytes, const std::string &path, InputSequence *sequence,
                 std::string *error) {
  // 23 doubles are 184 bytes. The values are copied in native byte order, and memcpy avoids any
  // alignment demand on the string's data.
  constexpr size_t kRecordBytes = 23 * sizeof(double);
  if (bytes.empty() || bytes.size() % kRecordBytes != 0) {
    *error = path + ": " + std::to_string(bytes.size()) +
             " bytes is not a whole number of 23-value float64 records (184 bytes each)";
    return false;
  }
  sequence->records.resize(bytes.size() / kRecordBytes);
  for (size_t k = 0; k < sequence->records.size(); ++k) {
    double values[23];
    std::memcpy(values, bytes.data() + k * kRecordBytes, kRecordBytes);
    sequence->records[k].time = values[0];
    std::memcpy(sequence->records[k].inputs.data(), values + 1, kInputs * sizeof(double));
  }
  return true;
}

// Fields of one data line into a record; a trace line ends with a comma.
bool ParseRecord(std::vector<std::string_view> fields, bool trailingComma, InputRecord *record,
                 std::string *problem) {
  // A trace's trailing comma makes the last field empty; that field is required and then dropped.
  if (trailingComma) {
    if (fields.empty() || !fields.back().empty()) {
      *problem = "a trace line must end with a comma";
      return false;
    }
    fields.pop_back();
  }
  if (fields.size() != kInputs + 1) {
    *problem = "expected " + std::to_string(kInputs + 1) + " values (time and 22 inputs), found " +
               std::to_string(fields.size());
    return false;
  }
  if (!ParseNumber(fields[0], &record->time)) {
    *problem = "column 1 (time): '" + std::string(fields[0]) + "' is not a number";
    return false;
  }
  for (int k = 0; k < kInputs; ++k) {
    if (!ParseNumber(fields[k + 1], &record->inputs[k])) {
      // The column by its place in the line and the input by its name.
      *problem = "column " + std::to_string(k + 2) + " (input " + std::to_string(k) + ", " +
                 kInputSignals[k].name + "): '" + std::string(fields[k + 1]) + "' is not a number";
      return false;
    }
  }
  return true;
}

bool ParseText(const std::string &text, const std::string &path, InputSequence *sequence,
               std::string *error) {
  std::istringstream file(text);
  std::string line;
  size_t number = 0;
  bool isTrace = false;
  bool sawFirst = false;
  while (std::getline(file, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines are skipped but still counted, so reported line numbers match the file.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const auto fields = SplitFields(line);
    if (!sawFirst) {
      sawFirst = true;
      double probe;
      // The first non-blank line decides the format: a number in its first field means a trace,
      // anything else means a CSV header. Only the header's column count is checked, not its
      // names.
      isTrace = ParseNumber(fields[0], &probe);
      if (!isTrace) {
        // CSV header: a time column and 22 inputs.
        if (fields.size() != kInputs + 1) {
          *error = Location(path, number) +
                   "CSV header must name 23 columns (time and the 22 "
                   "inputs), found " +
                   std::to_string(fields.size());
          return false;
        }
        continue;
      }
    }
    InputRecord record{};
    std::string problem;
    if (!ParseRecord(fields, isTrace, &record, &problem)) {
      *error = Location(path, number) + problem;
      return false;
    }
    sequence->records.push_back(record);
  }
  if (sequence->records.empty()) {
    *error = path + ": no input records";
    return false;
  }
  // In a trace, the first record is Init's line, not a step.
  sequence->firstRecordIsInit = isTrace;
  if (isTrace && sequence->records.size() < 2) {
    *error = path + ": the trace holds Init's line only, no step to replay";
    return false;
  }
  return true;
}

// The controller writes a trace line for every step in its first second:
// times that stand still or run back would fill the disk with them, so a
// replay's times are finite, from 0 and advance by at least half a step.
bool CheckTimes(const InputSequence &sequence, const std::string &path, std::string *error) {
  // A step is 50 us, so half a step is 25 us.
  constexpr double kLeastAdvance = 25e-6;  // s, half the 50 us step
  const auto &records = sequence.records;
  // A trace's Init line and its first step share their time.
  const size_t firstStep = sequence.firstRecordIsInit ? 1 : 0;
  for (size_t k = 0; k < records.size(); ++k) {
    const double t = records[k].time;
    std::string problem;
    if (!std::isfinite(t) || t < 0.0) {
      problem = "is not a finite time of 0 s or later";
    } else if (k > firstStep && !(t - records[k - 1].time >= kLeastAdvance)) {
      problem = "does not advance by at least 25 us (half a step) from the record before";
    }
    if (!problem.empty()) {
      char value[40];
      // %.17g prints enough digits to show the exact stored value.
      std::snprintf(value, sizeof value, "%.17g", t);
      *error = path + ": record " + std::to_string(k) + ", column time: " + value + " s " +
               problem + "; nothing was run (correct the times)";
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseInputSequence(const std::string &bytes, const std::string &path, bool binary,
                        InputSequence *sequence, std::string *error) {
  *sequence = InputSequence{};
  const bool parsed =
      binary ? ParseBinary(bytes, path, sequence, error) : ParseText(bytes, path, sequence, error);
  if (!parsed || !CheckTimes(*sequence, path, error)) {
    *sequence = InputSequence{};
    return false;
  }
  return true;
}

bool ReadInputSequence(const std::string &path, InputSequence *sequence, std::string *error) {
  *sequence = InputSequence{};
  std::string bytes;
  if (!sim::ReadBoundedFile(path, kMaxInputSequenceBytes, &bytes, error)) return false;
  // Only a lowercase ".bin" suffix selects the binary format.
  const bool binary = path.size() >= 4 && path.compare(path.size() - 4, 4, ".bin") == 0;
  return ParseInputSequence(bytes, path, binary, sequence, error);
}

InputSequence DefaultInputSequence(double duration) {
  constexpr double kStep = 50e-6;
  constexpr double kPi = 3.14159265358979323846;
  // 690 V line to line: phase amplitude 690 * sqrt(2/3), scaled by 1/2000.
  const double amplitude = 690.0 * std::sqrt(2.0 / 3.0) / 2000.0;
  const double omega = 2.0 * kPi * 50.0;
  InputSequence sequence;
  // The count is rounded rather than truncated: a duration of 1 s gives 20000 records.
  const auto steps = static_cast<size_t>(std::llround(duration / kStep));
  sequence.records.resize(steps);
  for (size_t k = 0; k < steps; ++k) {
    InputRecord &r = sequence.records[k];
    r.time = StepTime(static_cast<int64_t>(k));  // from the index: no running sum
    r.inputs.fill(0.0);
    for (int phase = 0; phase < 3; ++phase) {
      // The three phases are 120 degrees apart.
      const double v = amplitude * std::cos(omega * r.time - phase * 2.0 * kPi / 3.0);
      r.inputs[phase] = v;      // grid
      r.inputs[6 + phase] = v;  // converter side follows the grid
    }
    r.inputs[12] = 1100.0 / 2000.0;
    r.inputs[17] = 1.0;  // run
    r.inputs[21] = 2.0;  // ride-through enabled, control mode 0
  }
  return sequence;
}

}  // namespace tarvelo

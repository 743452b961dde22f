#include "validation/csv_recording_reader.h"

#include <algorithm>
#include <fstream>

#include "validation/comtrade_reader.h"
#include "validation/recording_text.h"

namespace tarvelo::sim {
namespace {

constexpr std::size_t kMaxLineBytes = 1U << 16;

bool Fail(std::string *error, const std::string &where, const std::string &what) {
  *error = where + ": " + what;
  return false;
}

// "name [unit]" -> name and unit; false without a bracketed unit.
bool SplitHeader(const std::string &field, std::string *name, std::string *unit) {
  const std::size_t open = field.rfind('[');
  if (open == std::string::npos || field.back() != ']') return false;
  *name = TrimText(field.substr(0, open));
  *unit = TrimText(field.substr(open + 1, field.size() - open - 2));
  return !name->empty() && !unit->empty();
}

}  // namespace

bool ReadCsvRecording(const std::string &path, Recording *recording, std::string *error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, path, "cannot open the recording");
  Recording r;
  r.path = path;
  std::string line;
  long lineNumber = 0;
  std::vector<double> factors;
  std::vector<long> rowLines;  // file line of each sample, for messages
  while (std::getline(in, line)) {
    ++lineNumber;
    const std::string where = path + ":" + std::to_string(lineNumber);
    if (line.size() > kMaxLineBytes) return Fail(error, where, "line too long");
    const std::string trimmed = TrimText(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    const std::vector<std::string> f = SplitFields(trimmed);
    if (factors.empty()) {  // the header
      std::string name, unit;
      if (!SplitHeader(f[0], &name, &unit) || name != "time" || unit != "s")
        return Fail(error, where, "first column must be 'time [s]'");
      if (static_cast<long>(f.size()) - 1 > kMaxRecordingChannels)
        return Fail(error, where,
                    "more than " + std::to_string(kMaxRecordingChannels) + " columns");
      factors.push_back(1.0);
      for (std::size_t k = 1; k < f.size(); ++k) {
        if (!SplitHeader(f[k], &name, &unit))
          return Fail(error, where,
                      "column " + std::to_string(k + 1) + " '" + f[k] +
                          "' has no unit: write it as name [unit], e.g. v_a [V]");
        RecordedChannel channel;
        channel.name = name;
        double factor = 1.0;
        SplitUnitPrefix(unit, &channel.unit, &factor);
        factors.push_back(factor);
        r.analog.push_back(channel);
      }
      if (r.analog.empty()) return Fail(error, where, "no channel besides time");
      continue;
    }
    if (f.size() != factors.size())
      return Fail(
          error, where,
          std::to_string(f.size()) + " fields, the header has " + std::to_string(factors.size()));
    if (static_cast<long>(r.time.size()) >= kMaxRecordingSamples)
      return Fail(error, where, "more than " + std::to_string(kMaxRecordingSamples) + " samples");
    double t = 0.0;
    if (!ParseNumber(f[0], &t)) return Fail(error, where, "time '" + f[0] + "' is not a number");
    if (!r.time.empty() && !(t > r.time.back()))
      return Fail(error, where, "time " + f[0] + " s does not follow the previous row's");
    for (std::size_t k = 1; k < f.size(); ++k) {
      double v = 0.0;
      if (!ParseNumber(f[k], &v))
        return Fail(error, where,
                    "value '" + f[k] + "' of " + r.analog[k - 1].name +
                        " is not a number (a gap is not validated)");
      r.analog[k - 1].values.push_back(v * factors[k]);
    }
    r.time.push_back(t);
    rowLines.push_back(lineNumber);
  }
  if (factors.empty()) return Fail(error, path, "empty: no header");
  if (r.time.size() < 2) return Fail(error, path, "fewer than two samples");
  std::vector<double> steps;
  for (std::size_t k = 0; k + 1 < r.time.size(); ++k) steps.push_back(r.time[k + 1] - r.time[k]);
  std::vector<double> sorted = steps;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2),
                   sorted.end());
  const double median = sorted[sorted.size() / 2];
  for (std::size_t k = 0; k < steps.size(); ++k) {
    if (steps[k] > 1.5 * median)
      return Fail(error, path + ":" + std::to_string(rowLines[k + 1]),
                  "gap of " + std::to_string(steps[k]) + " s after a usual step of " +
                      std::to_string(median) + " s: samples are missing");
  }
  const double first = r.time.front();
  for (double &t : r.time) t -= first;
  *recording = std::move(r);
  return true;
}

bool ReadRecording(const std::string &path, Recording *recording, std::string *error) {
  std::string lower = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == ".cfg") return ReadComtrade(path, recording, error);
  if (lower == ".cff") return ReadComtradeSingleFile(path, recording, error);
  return ReadCsvRecording(path, recording, error);
}

}  // namespace tarvelo::sim

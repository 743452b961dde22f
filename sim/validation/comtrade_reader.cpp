#include "validation/comtrade_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include "validation/recording_text.h"

namespace tarvelo::sim {
namespace {

// Total analogue values held in memory at most (8 bytes each).
constexpr long kMaxRecordingValues = 50'000'000;
constexpr std::size_t kMaxDataLineBytes = 1U << 16;

enum class DataFormat { ASCII, BINARY, BINARY32, FLOAT32 };

struct AnalogDefinition {
  std::string name, phase, unit;
  double a = 1.0, b = 0.0;  // value = a x + b, then times `ratio`
  double ratio = 1.0;       // primary / secondary for a secondary channel, else 1
  double unitFactor = 1.0;  // prefix taken out of the unit
};

struct RateSegment {
  double rate;      // Hz
  long lastSample;  // 1-based number of the segment's last sample
};

struct Configuration {
  std::string station;
  double frequency = 0.0;  // Hz
  int revision = 0;
  long digitalCount = 0;
  std::vector<AnalogDefinition> analog;
  std::vector<RateSegment> rates;  // empty: times from the time stamps
  long samples = 0;
  double timeUnit = 1e-6;  // s per time-stamp count before timemult
  double timeMultiplier = 1.0;
  double triggerAfterStart = 0.0;  // s
  DataFormat format = DataFormat::ASCII;
};

// The .cfg's lines, read one after the other; each error names the line.
struct ConfigLines {
  std::string path;
  std::vector<std::string> lines;
  std::size_t index = 0;  // next line
  long firstLine = 0;     // lines of the file before these (a .cff's marker line)
};

ConfigLines SplitConfig(const std::string &path, const std::string &text, long firstLine) {
  ConfigLines cfg;
  cfg.path = path;
  cfg.firstLine = firstLine;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) cfg.lines.push_back(TrimText(line));
  return cfg;
}

// The next non-empty line's fields; `what` names the line expected.
bool NextLine(ConfigLines *cfg, std::vector<std::string> *fields, std::string *error,
              const char *what) {
  while (cfg->index < cfg->lines.size() && cfg->lines[cfg->index].empty()) ++cfg->index;
  if (cfg->index >= cfg->lines.size()) {
    *error = cfg->path + ":" +
             std::to_string(cfg->firstLine + static_cast<long>(cfg->lines.size())) +
             ": ends before the " + what + " line; the file is incomplete";
    return false;
  }
  *fields = SplitFields(cfg->lines[cfg->index++]);
  return true;
}

// file:line of the line read last.
std::string Where(const ConfigLines &cfg) {
  return cfg.path + ":" + std::to_string(cfg.firstLine + static_cast<long>(cfg.index));
}

bool Fail(std::string *error, const std::string &where, const std::string &what) {
  *error = where + ": " + what;
  return false;
}

bool ParseCount(const std::string &text, char suffix, long *count) {
  std::string digits = text;
  if (suffix != 0) {
    if (digits.empty() || std::toupper(static_cast<unsigned char>(digits.back())) != suffix)
      return false;
    digits.pop_back();
  }
  double v = 0.0;
  if (!ParseNumber(digits, &v) || v < 0.0 || v != std::floor(v) || v > 1e12) return false;
  *count = static_cast<long>(v);
  return true;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long DaysFromCivil(long y, long m, long d) {
  y -= m <= 2 ? 1 : 0;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// dd/mm/yyyy,hh:mm:ss.ssssss -> days since 1970, seconds into the day
// (apart, so that a difference keeps its microseconds) and the number of
// decimals of the seconds.
bool ParseStamp(const std::vector<std::string> &fields, long *days, double *seconds,
                int *decimals) {
  if (fields.size() < 2) return false;
  int day = 0, month = 0, year = 0, hour = 0, minute = 0;
  char tail[8];
  if (std::sscanf(fields[0].c_str(), "%d/%d/%d%1s", &day, &month, &year, tail) != 3) return false;
  const std::string &clock = fields[1];
  if (std::sscanf(clock.c_str(), "%d:%d:", &hour, &minute) != 2) return false;
  const std::size_t colon = clock.rfind(':');
  double second = 0.0;
  if (!ParseNumber(clock.substr(colon + 1), &second)) return false;
  if (day < 1 || day > 31 || month < 1 || month > 12 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0.0 || second >= 61.0)
    return false;
  const std::size_t dot = clock.find('.', colon);
  *decimals = dot == std::string::npos ? 0 : static_cast<int>(clock.size() - dot - 1);
  *days = DaysFromCivil(year, month, day);
  *seconds = hour * 3600.0 + minute * 60.0 + second;
  return true;
}

bool ReadAnalogLine(ConfigLines *cfg, long index, AnalogDefinition *def, std::string *error) {
  std::vector<std::string> f;
  if (!NextLine(cfg, &f, error, "analogue channel")) return false;
  const std::string where = Where(*cfg);
  if (f.size() < 13)
    return Fail(error, where,
                "analogue channel line has " + std::to_string(f.size()) +
                    " fields, 13 expected (An,ch_id,ph,ccbm,uu,a,b,skew,min,max,primary,"
                    "secondary,PS)");
  long number = 0;
  if (!ParseCount(f[0], 0, &number) || number != index + 1)
    return Fail(error, where,
                "analogue channel number '" + f[0] + "', expected " + std::to_string(index + 1));
  def->name = f[1];
  def->phase = f[2];
  if (def->name.empty()) return Fail(error, where, "analogue channel without a name");
  SplitUnitPrefix(f[4], &def->unit, &def->unitFactor);
  if (!ParseNumber(f[5], &def->a) || !ParseNumber(f[6], &def->b))
    return Fail(error, where,
                "multiplier a '" + f[5] + "' or offset b '" + f[6] + "' is not a number");
  double primary = 0.0, secondary = 0.0;
  if (!ParseNumber(f[10], &primary) || !ParseNumber(f[11], &secondary) || primary <= 0.0 ||
      secondary <= 0.0)
    return Fail(error, where,
                "primary '" + f[10] + "' and secondary '" + f[11] + "' must be positive numbers");
  const std::string ps = f[12];
  if (ps == "P" || ps == "p") {
    def->ratio = 1.0;
  } else if (ps == "S" || ps == "s") {
    def->ratio = primary / secondary;
  } else {
    return Fail(error, where, "primary/secondary flag '" + ps + "', expected P or S");
  }
  return true;
}

// `text` is the configuration; its first line is line `firstLine` + 1 of `path`.
bool ParseConfiguration(const std::string &path, const std::string &text, long firstLine,
                        Configuration *c, std::string *error) {
  ConfigLines cfg = SplitConfig(path, text, firstLine);
  std::vector<std::string> f;

  if (!NextLine(&cfg, &f, error, "station")) return false;
  if (f.size() < 3 || f[2].empty())
    return Fail(error, Where(cfg),
                "no revision year: the 1991 revision is not read (1999 and 2013 are)");
  if (f[2] != "1999" && f[2] != "2013")
    return Fail(error, Where(cfg), "revision year '" + f[2] + "': only 1999 and 2013 are read");
  c->revision = std::stoi(f[2]);
  c->station = f[0];

  if (!NextLine(&cfg, &f, error, "channel count")) return false;
  long total = 0, analog = 0;
  if (f.size() != 3 || !ParseCount(f[0], 0, &total) || !ParseCount(f[1], 'A', &analog) ||
      !ParseCount(f[2], 'D', &c->digitalCount))
    return Fail(error, Where(cfg), "channel counts must read TT,##A,##D");
  if (analog + c->digitalCount != total)
    return Fail(error, Where(cfg),
                "total " + std::to_string(total) + " is not analogue " + std::to_string(analog) +
                    " + status " + std::to_string(c->digitalCount));
  if (total > kMaxRecordingChannels)
    return Fail(error, Where(cfg),
                std::to_string(total) + " channels, at most " +
                    std::to_string(kMaxRecordingChannels) + " are read");

  c->analog.resize(static_cast<std::size_t>(analog));
  for (long k = 0; k < analog; ++k) {
    if (!ReadAnalogLine(&cfg, k, &c->analog[static_cast<std::size_t>(k)], error)) return false;
  }
  for (long k = 0; k < c->digitalCount; ++k) {
    if (!NextLine(&cfg, &f, error, "status channel")) return false;
    long number = 0;
    if (f.size() < 2 || !ParseCount(f[0], 0, &number) || number != k + 1)
      return Fail(error, Where(cfg),
                  "status channel line, expected number " + std::to_string(k + 1) + " and a name");
  }

  if (!NextLine(&cfg, &f, error, "line frequency")) return false;
  double lf = 0.0;
  if (f.size() != 1 || !ParseNumber(f[0], &lf) || lf < 0.0)
    return Fail(error, Where(cfg), "line frequency must be one number of Hz");
  c->frequency = lf;

  if (!NextLine(&cfg, &f, error, "sample rate count")) return false;
  long nrates = 0;
  if (f.size() != 1 || !ParseCount(f[0], 0, &nrates) || nrates > 1000)
    return Fail(error, Where(cfg), "number of sample rates must be a count (0 to 1000)");
  const long rateLines = std::max(1L, nrates);
  long previous = 0;
  for (long k = 0; k < rateLines; ++k) {
    if (!NextLine(&cfg, &f, error, "sample rate")) return false;
    double rate = 0.0;
    long last = 0;
    if (f.size() != 2 || !ParseNumber(f[0], &rate) || rate < 0.0 || !ParseCount(f[1], 0, &last))
      return Fail(error, Where(cfg), "sample rate line must read samp,endsamp");
    if (last <= previous)
      return Fail(error, Where(cfg),
                  "last sample " + std::to_string(last) + " does not follow the previous rate's " +
                      std::to_string(previous));
    if (nrates > 0 && rate > 0.0) {
      c->rates.push_back({rate, last});
    } else if (nrates > 0 && !c->rates.empty()) {
      return Fail(error, Where(cfg), "a zero sample rate after a non-zero one");
    }
    previous = last;
  }
  c->samples = previous;
  if (c->samples > kMaxRecordingSamples || c->samples * std::max(1L, analog) > kMaxRecordingValues)
    return Fail(error, Where(cfg),
                std::to_string(c->samples) + " samples of " + std::to_string(analog) +
                    " channels: more than this tool reads (" + std::to_string(kMaxRecordingValues) +
                    " values)");

  double start = 0.0, trigger = 0.0;
  long startDay = 0, triggerDay = 0;
  int decimals = 0, triggerDecimals = 0;
  if (!NextLine(&cfg, &f, error, "start time") || !ParseStamp(f, &startDay, &start, &decimals))
    return error->empty() ? Fail(error, Where(cfg), "start time must read dd/mm/yyyy,hh:mm:ss.s")
                          : false;
  if (!NextLine(&cfg, &f, error, "trigger time") ||
      !ParseStamp(f, &triggerDay, &trigger, &triggerDecimals))
    return error->empty() ? Fail(error, Where(cfg), "trigger time must read dd/mm/yyyy,hh:mm:ss.s")
                          : false;
  c->triggerAfterStart = static_cast<double>(triggerDay - startDay) * 86400.0 + (trigger - start);
  // 2013: the time stamps count nanoseconds where the dates carry them.
  c->timeUnit = c->revision == 2013 && decimals > 6 ? 1e-9 : 1e-6;

  if (!NextLine(&cfg, &f, error, "data file type")) return false;
  std::string ft = f.empty() ? "" : f[0];
  std::transform(ft.begin(), ft.end(), ft.begin(),
                 [](unsigned char ch) { return std::toupper(ch); });
  if (ft == "ASCII") {
    c->format = DataFormat::ASCII;
  } else if (ft == "BINARY") {
    c->format = DataFormat::BINARY;
  } else if ((ft == "BINARY32" || ft == "FLOAT32") && c->revision == 2013) {
    c->format = ft == "BINARY32" ? DataFormat::BINARY32 : DataFormat::FLOAT32;
  } else {
    return Fail(error, Where(cfg),
                "data file type '" + ft + "': ASCII or BINARY (2013 also BINARY32, FLOAT32)");
  }

  if (!NextLine(&cfg, &f, error, "time multiplier")) return false;
  if (f.size() != 1 || !ParseNumber(f[0], &c->timeMultiplier) || c->timeMultiplier <= 0.0)
    return Fail(error, Where(cfg), "time multiplier must be one positive number");
  return true;
}

// One sample's analogue counts and its time stamp, as read from the .dat.
struct RawSample {
  double stamp = 0.0;
  bool stampMissing = false;
  std::vector<double> counts;
  int missingChannel = -1;
};

// Where the samples go: the recording's time base and values.
struct SampleSink {
  const Configuration *config;
  Recording *recording;
};

SampleSink StartSamples(const Configuration &c, Recording *r) {
  r->time.reserve(static_cast<std::size_t>(c.samples));
  for (std::size_t k = 0; k < c.analog.size(); ++k)
    r->analog[k].values.reserve(static_cast<std::size_t>(c.samples));
  return {&c, r};
}

// Sample `index` (0-based) comes 1 / rate after the one before it, with the
// rate of the segment it belongs to.
double TimeFromRates(const Configuration &c, long index) {
  double t = 0.0;
  long first = 0;  // 0-based first sample of the segment
  for (const RateSegment &segment : c.rates) {
    const long from = std::max(first, 1L);
    const long to = std::min(segment.lastSample, index + 1);
    if (to > from) t += static_cast<double>(to - from) / segment.rate;
    first = segment.lastSample;
  }
  return t;
}

// Takes sample number `index` (0-based); `where` names it in a message.
bool TakeSample(const SampleSink &sink, long index, const RawSample &s, const std::string &where,
                std::string *error) {
  const Configuration &c = *sink.config;
  Recording *r = sink.recording;
  if (s.missingChannel >= 0)
    return Fail(error, where,
                "sample of channel '" + c.analog[static_cast<std::size_t>(s.missingChannel)].name +
                    "' is marked missing: a record with gaps is not validated");
  double t = 0.0;
  if (c.rates.empty()) {
    if (s.stampMissing) return Fail(error, where, "time stamp missing and no sample rate given");
    t = s.stamp * c.timeMultiplier * c.timeUnit;
  } else {
    t = TimeFromRates(c, index);
  }
  if (!r->time.empty() && !(t > r->time.back()))
    return Fail(error, where,
                "time " + std::to_string(t) + " s does not follow the previous " +
                    std::to_string(r->time.back()) + " s");
  r->time.push_back(t);
  for (std::size_t k = 0; k < c.analog.size(); ++k) {
    const AnalogDefinition &d = c.analog[k];
    r->analog[k].values.push_back((d.a * s.counts[k] + d.b) * d.ratio * d.unitFactor);
  }
  return true;
}

// The data lines from `in`; the first is line `firstLine` + 1 of `path`.
bool ReadAsciiData(std::istream &in, const std::string &path, long firstLine,
                   const Configuration &c, Recording *r, std::string *error) {
  const std::size_t fields = 2 + c.analog.size() + static_cast<std::size_t>(c.digitalCount);
  const SampleSink sink = StartSamples(c, r);
  RawSample sample;
  sample.counts.resize(c.analog.size());
  std::string line;
  long lineNumber = firstLine, index = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    const std::string where = path + ":" + std::to_string(lineNumber);
    if (line.size() > kMaxDataLineBytes) return Fail(error, where, "line too long");
    const std::string trimmed = TrimText(line);
    if (trimmed.empty() || trimmed == "\x1a") continue;
    if (index >= c.samples)
      return Fail(
          error, where,
          "more samples than the " + std::to_string(c.samples) + " the configuration states");
    const std::vector<std::string> f = SplitFields(trimmed);
    if (f.size() != fields)
      return Fail(error, where,
                  std::to_string(f.size()) + " fields, expected " + std::to_string(fields) +
                      " (n, timestamp, " + std::to_string(c.analog.size()) + " analogue, " +
                      std::to_string(c.digitalCount) + " status)");
    sample.stampMissing = f[1].empty();
    if (!sample.stampMissing && !ParseNumber(f[1], &sample.stamp))
      return Fail(error, where, "time stamp '" + f[1] + "' is not a number");
    sample.missingChannel = -1;
    for (std::size_t k = 0; k < c.analog.size(); ++k) {
      const std::string &text = f[2 + k];
      // 99999 (1999) or an empty field (2013) marks a missing sample.
      if (text.empty() || (c.revision == 1999 && text == "99999")) {
        sample.missingChannel = static_cast<int>(k);
        break;
      }
      if (!ParseNumber(text, &sample.counts[k]))
        return Fail(error, where,
                    "value '" + text + "' of channel '" + c.analog[k].name + "' is not a number");
    }
    if (!TakeSample(sink, index, sample, where, error)) return false;
    ++index;
  }
  if (index != c.samples)
    return Fail(error, path + ":" + std::to_string(lineNumber),
                "ends after " + std::to_string(index) + " samples, the configuration states " +
                    std::to_string(c.samples));
  return true;
}

template <typename T>
T LittleEndian(const unsigned char *p) {
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < sizeof(T); ++k) v |= static_cast<std::uint64_t>(p[k]) << (8 * k);
  T out;
  if constexpr (sizeof(T) == 2) {
    const auto narrow = static_cast<std::uint16_t>(v);
    std::memcpy(&out, &narrow, sizeof out);
  } else {
    const auto narrow = static_cast<std::uint32_t>(v);
    std::memcpy(&out, &narrow, sizeof out);
  }
  return out;
}

std::size_t BinaryRecordBytes(const Configuration &c) {
  const std::size_t width = c.format == DataFormat::BINARY ? 2 : 4;
  return 8 + width * c.analog.size() + 2 * static_cast<std::size_t>((c.digitalCount + 15) / 16);
}

// `size` bytes of samples from the stream's present position; `path` names
// them in a message.
bool ReadBinaryData(std::istream &in, long long size, const std::string &path,
                    const Configuration &c, Recording *r, std::string *error) {
  const std::size_t width = c.format == DataFormat::BINARY ? 2 : 4;
  const std::size_t recordBytes = BinaryRecordBytes(c);
  const long long expected = static_cast<long long>(recordBytes) * c.samples;
  if (size != expected)
    return Fail(error, path,
                std::to_string(size) + " bytes, the configuration's " + std::to_string(c.samples) +
                    " samples of " + std::to_string(recordBytes) + " bytes make " +
                    std::to_string(expected));
  const SampleSink sink = StartSamples(c, r);
  RawSample sample;
  sample.counts.resize(c.analog.size());
  std::vector<unsigned char> bytes(recordBytes);
  for (long index = 0; index < c.samples; ++index) {
    in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(recordBytes));
    const std::string where = path + ": sample " + std::to_string(index + 1) + " (byte " +
                              std::to_string(static_cast<long long>(index) * recordBytes) + ")";
    if (!in) return Fail(error, where, "read failed");
    const auto stamp = LittleEndian<std::uint32_t>(bytes.data() + 4);
    sample.stampMissing = stamp == 0xFFFFFFFFU;
    sample.stamp = static_cast<double>(stamp);
    sample.missingChannel = -1;
    for (std::size_t k = 0; k < c.analog.size(); ++k) {
      const unsigned char *p = bytes.data() + 8 + width * k;
      double x = 0.0;
      bool missing = false;
      if (c.format == DataFormat::BINARY) {
        const auto v = LittleEndian<std::int16_t>(p);
        missing = v == INT16_MIN;
        x = v;
      } else if (c.format == DataFormat::BINARY32) {
        const auto v = LittleEndian<std::int32_t>(p);
        missing = v == INT32_MIN;
        x = v;
      } else {
        const auto v = LittleEndian<float>(p);
        missing = !std::isfinite(v);
        x = v;
      }
      if (missing && sample.missingChannel < 0) sample.missingChannel = static_cast<int>(k);
      sample.counts[k] = x;
    }
    if (!TakeSample(sink, index, sample, where, error)) return false;
  }
  return true;
}

// Time stamps of a record sampled at one rate: a step longer than 1.5
// median steps is a gap (samples lost), not a change of rate.
bool CheckNoGap(const std::string &path, const std::vector<double> &time, std::string *error) {
  std::vector<double> steps(time.size() - 1);
  for (std::size_t k = 0; k + 1 < time.size(); ++k) steps[k] = time[k + 1] - time[k];
  std::vector<double> sorted = steps;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2),
                   sorted.end());
  const double median = sorted[sorted.size() / 2];
  for (std::size_t k = 0; k < steps.size(); ++k) {
    if (steps[k] > 1.5 * median)
      return Fail(error, path + ": sample " + std::to_string(k + 2),
                  "gap of " + std::to_string(steps[k]) + " s after a usual step of " +
                      std::to_string(median) + " s: samples are missing");
  }
  return true;
}

std::string DataPathFor(const std::string &cfgPath) {
  const std::size_t dot = cfgPath.find_last_of('.');
  const std::size_t slash = cfgPath.find_last_of('/');
  const std::string stem = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                               ? cfgPath
                               : cfgPath.substr(0, dot);
  const bool upper = dot != std::string::npos && cfgPath.substr(dot) == ".CFG";
  return stem + (upper ? ".DAT" : ".dat");
}

// The record's own time base starts at its first sample (the start time
// the trigger is counted from). `dataPath` names the samples in a message.
bool FinishRecording(const std::string &dataPath, const Configuration &c, Recording *r,
                     std::string *error) {
  if (r->time.size() < 2) return Fail(error, dataPath, "fewer than two samples");
  if (c.rates.empty() && !CheckNoGap(dataPath, r->time, error)) return false;
  const double first = r->time.front();
  for (double &t : r->time) t -= first;
  return true;
}

Recording EmptyRecording(const std::string &path, const Configuration &c) {
  Recording r;
  r.path = path;
  r.revision = c.revision;
  r.station = c.station;
  r.frequency = c.frequency;
  r.triggerTime = c.triggerAfterStart;
  for (const AnalogDefinition &d : c.analog) r.analog.push_back({d.name, d.phase, d.unit, {}});
  return r;
}

// One line of at most `limit` bytes (without its end); false at the end of
// the stream or for a longer line (`*tooLong` then set).
bool ReadBoundedLine(std::istream &in, std::string *line, std::size_t limit, bool *tooLong) {
  line->clear();
  *tooLong = false;
  int ch = in.get();
  if (ch == std::char_traits<char>::eof()) return false;
  while (ch != std::char_traits<char>::eof() && ch != '\n') {
    if (line->size() >= limit) {
      *tooLong = true;
      return false;
    }
    line->push_back(static_cast<char>(ch));
    ch = in.get();
  }
  return true;
}

// "--- file type: DAT BINARY: 1234 ---" -> "DAT BINARY: 1234" (upper case);
// empty when the line is not a section marker.
std::string SectionMarker(const std::string &line) {
  std::string text = TrimText(line);
  if (text.size() < 6 || text.compare(0, 3, "---") != 0 ||
      text.compare(text.size() - 3, 3, "---") != 0)
    return "";
  text = TrimText(text.substr(3, text.size() - 6));
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  const std::string prefix = "FILE TYPE:";
  if (text.compare(0, prefix.size(), prefix) != 0) return "";
  return TrimText(text.substr(prefix.size()));
}

bool IsBinaryFormat(DataFormat f) { return f != DataFormat::ASCII; }

// The DAT marker agrees with the configuration's data file type; for binary
// data, `*bytes` is the byte count the marker states.
bool CheckDataMarker(const std::string &marker, const Configuration &c, const std::string &where,
                     long long *bytes, std::string *error) {
  if (marker == "DAT ASCII") {
    if (c.format == DataFormat::ASCII) return true;
    return Fail(error, where, "ASCII data section, but the configuration states binary data");
  }
  const std::size_t colon = marker.find(':');
  const std::string kind = TrimText(marker.substr(0, colon));
  if (kind != "DAT BINARY" && kind != "DAT BINARY32" && kind != "DAT FLOAT32")
    return Fail(error, where, "data section '" + marker + "': DAT ASCII or DAT BINARY: <bytes>");
  if (!IsBinaryFormat(c.format))
    return Fail(error, where, "binary data section, but the configuration states ASCII data");
  double count = -1.0;
  if (colon == std::string::npos || !ParseNumber(TrimText(marker.substr(colon + 1)), &count) ||
      count < 0.0 || count != std::floor(count) || count > 9e15)
    return Fail(error, where, "binary data section without its byte count (DAT BINARY: <bytes>)");
  *bytes = static_cast<long long>(count);
  return true;
}

}  // namespace

bool ReadComtrade(const std::string &cfgPath, Recording *recording, std::string *error) {
  error->clear();
  std::string text;
  {
    std::ifstream in(cfgPath, std::ios::binary);
    if (!in) return Fail(error, cfgPath, "cannot open the configuration file");
    text.assign(static_cast<std::size_t>(kMaxConfigBytes) + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
  }
  if (static_cast<long>(text.size()) > kMaxConfigBytes)
    return Fail(
        error, cfgPath,
        "larger than " + std::to_string(kMaxConfigBytes) + " bytes: not a COMTRADE configuration");
  Configuration c;
  if (!ParseConfiguration(cfgPath, text, 0, &c, error)) return false;
  Recording r = EmptyRecording(cfgPath, c);
  const std::string dat = DataPathFor(cfgPath);
  if (c.format == DataFormat::ASCII) {
    std::ifstream in(dat, std::ios::binary);
    if (!in) return Fail(error, dat, "cannot open the data file");
    if (!ReadAsciiData(in, dat, 0, c, &r, error)) return false;
  } else {
    std::ifstream in(dat, std::ios::binary | std::ios::ate);
    if (!in) return Fail(error, dat, "cannot open the data file");
    const auto size = static_cast<long long>(in.tellg());
    in.seekg(0);
    if (!ReadBinaryData(in, size, dat, c, &r, error)) return false;
  }
  if (!FinishRecording(dat, c, &r, error)) return false;
  *recording = std::move(r);
  return true;
}

bool ReadComtradeSingleFile(const std::string &path, Recording *recording, std::string *error) {
  error->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, path, "cannot open the record");
  // The sections before the data: CFG first, then INF and HDR (skipped).
  std::string line, section, cfgText, dataMarker;
  long lineNumber = 0, cfgFirstLine = 0;
  long long headerBytes = 0;
  bool tooLong = false;
  while (ReadBoundedLine(in, &line, kMaxDataLineBytes, &tooLong)) {
    ++lineNumber;
    headerBytes += static_cast<long long>(line.size()) + 1;
    const std::string where = path + ":" + std::to_string(lineNumber);
    if (headerBytes > 4 * static_cast<long long>(kMaxConfigBytes))
      return Fail(error, where,
                  "more than " + std::to_string(4 * kMaxConfigBytes) +
                      " bytes before the data section: not a COMTRADE record");
    const std::string marker = SectionMarker(line);
    if (marker.empty()) {
      if (section.empty())
        return Fail(error, where,
                    "does not start with '--- file type: CFG ---': not a single-file COMTRADE "
                    "record");
      if (section == "CFG") cfgText += line + "\n";
      continue;
    }
    if (section.empty() && marker != "CFG")
      return Fail(error, where, "the first section is '" + marker + "', CFG must come first");
    if (marker == "CFG" && !section.empty()) return Fail(error, where, "a second CFG section");
    if (marker.compare(0, 3, "DAT") == 0) {
      dataMarker = marker;
      break;
    }
    if (marker != "CFG" && marker != "INF" && marker != "HDR")
      return Fail(error, where, "unknown section '" + marker + "' (CFG, INF, HDR, DAT)");
    section = marker;
    if (marker == "CFG") cfgFirstLine = lineNumber;
  }
  if (tooLong)
    return Fail(error, path + ":" + std::to_string(lineNumber + 1),
                "line longer than " + std::to_string(kMaxDataLineBytes) + " bytes");
  if (section.empty()) return Fail(error, path, "empty: not a single-file COMTRADE record");
  if (dataMarker.empty())
    return Fail(error, path + ":" + std::to_string(lineNumber),
                "ends without a data section ('--- file type: DAT ASCII ---' or 'DAT BINARY: "
                "<bytes>'); the record is incomplete");
  Configuration c;
  if (!ParseConfiguration(path, cfgText, cfgFirstLine, &c, error)) return false;
  const std::string markerWhere = path + ":" + std::to_string(lineNumber);
  long long bytes = 0;
  if (!CheckDataMarker(dataMarker, c, markerWhere, &bytes, error)) return false;
  Recording r = EmptyRecording(path, c);
  if (c.format == DataFormat::ASCII) {
    if (!ReadAsciiData(in, path, lineNumber, c, &r, error)) return false;
  } else {
    const auto start = static_cast<long long>(in.tellg());
    in.seekg(0, std::ios::end);
    const auto end = static_cast<long long>(in.tellg());
    in.seekg(start);
    if (end - start < bytes)
      return Fail(error, markerWhere,
                  "the data section states " + std::to_string(bytes) + " bytes, " +
                      std::to_string(end - start) + " follow: the record is truncated");
    const std::string label = path + " (data section)";
    if (!ReadBinaryData(in, bytes, label, c, &r, error)) return false;
    // Only line ends may follow the samples.
    for (int ch = in.get(); ch != std::char_traits<char>::eof(); ch = in.get()) {
      if (ch != '\r' && ch != '\n')
        return Fail(error, markerWhere,
                    "bytes follow the " + std::to_string(bytes) +
                        " the data section states: the byte count is wrong");
    }
  }
  if (!FinishRecording(path, c, &r, error)) return false;
  *recording = std::move(r);
  return true;
}

}  // namespace tarvelo::sim

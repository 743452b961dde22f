#include "run/comtrade_recorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "run/csv_recorder.h"

namespace tarvelo::sim {
namespace {

// Full scale of the stored integers; 99999 marks a missing sample (IEEE
// C37.111-1999), and a strict reader drops every sample written as 99999.
constexpr double kIntegerRange = 99998.0;
constexpr long kMissingSample = 99999;
// The same for BINARY data: 16-bit integers, -32768 the missing mark.
constexpr double kBinaryRange = 32767.0;
constexpr int kBinaryMissing = -32768;

// Little-endian fields of a BINARY sample.
void AppendLittleEndian(std::string *out, unsigned long value, int bytes) {
  for (int k = 0; k < bytes; ++k) out->push_back(static_cast<char>((value >> (8 * k)) & 0xFFu));
}

// Phase identifier from a column name ending in _a, _b or _c.
std::string PhaseOf(const std::string &name) {
  if (name.size() > 2 && name[name.size() - 2] == '_') {
    const char p = name.back();
    if (p == 'a' || p == 'b' || p == 'c') return std::string(1, p);
  }
  return "";
}

// COMTRADE fields are comma separated: keep commas out of names and units.
std::string Field(std::string text) {
  std::replace(text.begin(), text.end(), ',', ';');
  return text;
}

// hh:mm:ss.ssssss after midnight, to the microsecond.
std::string ClockTime(double seconds) {
  const long long micro = std::llround(std::max(0.0, seconds) * 1e6);
  char text[40];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%06lld", micro / 3600000000LL,
                micro / 60000000LL % 60, micro / 1000000LL % 60, micro % 1000000LL);
  return text;
}

}  // namespace

void StartComtrade(ComtradeRecorder *r, const std::vector<const RecordColumn *> &columns,
                   long decimation) {
  *r = ComtradeRecorder{};
  for (const RecordColumn *column : columns) {
    if (column->name == "time") continue;
    (column->digital ? r->digital : r->analog).push_back(column);
  }
  r->decimation = decimation < 1 ? 1 : decimation;
  r->values.resize(r->analog.size());
  r->states.resize(r->digital.size());
}

void RecordComtradeStep(ComtradeRecorder *r, const StepRecord &record) {
  if (r->step++ % r->decimation != 0) return;
  r->times.push_back(record.time);
  for (std::size_t k = 0; k < r->analog.size(); ++k)
    r->values[k].push_back(r->analog[k]->value(record));
  for (std::size_t k = 0; k < r->digital.size(); ++k)
    r->states[k].push_back(r->digital[k]->value(record) != 0.0);
}

bool WriteComtrade(const ComtradeRecorder &r, const std::string &stem, const std::string &station,
                   double nominalFrequency, double triggerTime, std::string *error) {
  const std::size_t n = r.times.size();
  const double range = r.binary ? kBinaryRange : kIntegerRange;
  std::vector<double> scale(r.analog.size(), 1.0);
  std::vector<double> offset(r.analog.size(), 0.0);
  for (std::size_t k = 0; k < r.analog.size(); ++k) {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (double v : r.values[k]) {
      if (!std::isfinite(v)) continue;
      low = std::min(low, v);
      high = std::max(high, v);
    }
    if (!(low <= high)) continue;  // no finite sample
    offset[k] = 0.5 * (low + high);
    const double span = high - low;
    scale[k] = span > 0.0 ? span / (2.0 * range) : 1.0;
  }

  std::ofstream cfg(stem + ".cfg", std::ios::binary);
  if (!cfg) {
    *error = stem + ".cfg: cannot write";
    return false;
  }
  cfg << Field(station) << ",tarvelo sim,1999\r\n";
  cfg << r.analog.size() + r.digital.size() << "," << r.analog.size() << "A," << r.digital.size()
      << "D\r\n";
  for (std::size_t k = 0; k < r.analog.size(); ++k) {
    const RecordColumn &c = *r.analog[k];
    char line[400];
    std::snprintf(line, sizeof line, "%zu,%s,%s,,%s,%.9g,%.9g,0,%d,%d,1,1,P\r\n", k + 1,
                  Field(c.name).c_str(), PhaseOf(c.name).c_str(), Field(c.unit).c_str(), scale[k],
                  offset[k], -static_cast<int>(range), static_cast<int>(range));
    cfg << line;
  }
  for (std::size_t k = 0; k < r.digital.size(); ++k) {
    cfg << k + 1 << "," << Field(r.digital[k]->name) << ",,,0\r\n";
  }
  const double period = n > 1 ? r.times[1] - r.times[0] : 50e-6;
  char line[200];
  std::snprintf(line, sizeof line, "%.9g\r\n1\r\n%.9g,%zu\r\n", nominalFrequency, 1.0 / period, n);
  cfg << line;
  // Simulation time has no calendar date: the record starts at a fixed epoch.
  cfg << "01/01/2000,00:00:00.000000\r\n01/01/2000," << ClockTime(triggerTime) << "\r\n"
      << (r.binary ? "BINARY" : "ASCII") << "\r\n1\r\n";
  if (!cfg) {
    *error = stem + ".cfg: write failed";
    return false;
  }

  std::FILE *dat = std::fopen((stem + ".dat").c_str(), "wb");
  if (dat == nullptr) {
    *error = stem + ".dat: cannot write";
    return false;
  }
  std::string buffer;
  for (std::size_t i = 0; i < n && r.binary; ++i) {
    AppendLittleEndian(&buffer, i + 1, 4);
    AppendLittleEndian(&buffer, static_cast<unsigned long>(std::llround(r.times[i] * 1e6)), 4);
    for (std::size_t k = 0; k < r.analog.size(); ++k) {
      const double value = r.values[k][i];
      const long x = std::isfinite(value)
                         ? static_cast<long>(std::clamp(std::round((value - offset[k]) / scale[k]),
                                                        -range, range))
                         : kBinaryMissing;
      AppendLittleEndian(&buffer, static_cast<unsigned long>(x) & 0xFFFFu, 2);
    }
    // Status channels, 16 to a word, the first in the lowest bit.
    for (std::size_t w = 0; w < (r.digital.size() + 15) / 16; ++w) {
      unsigned long word = 0;
      for (std::size_t b = 0; b < 16 && 16 * w + b < r.digital.size(); ++b)
        if (r.states[16 * w + b][i]) word |= 1UL << b;
      AppendLittleEndian(&buffer, word, 2);
    }
    if (buffer.size() > (1u << 20)) {
      std::fwrite(buffer.data(), 1, buffer.size(), dat);
      buffer.clear();
    }
  }
  for (std::size_t i = 0; i < n && !r.binary; ++i) {
    buffer += std::to_string(i + 1);
    buffer += ',';
    buffer += std::to_string(std::llround(r.times[i] * 1e6));  // microseconds
    for (std::size_t k = 0; k < r.analog.size(); ++k) {
      const double value = r.values[k][i];
      buffer += ',';
      if (!std::isfinite(value)) {
        buffer += std::to_string(kMissingSample);
        continue;
      }
      const double x =
          std::clamp(std::round((value - offset[k]) / scale[k]), -kIntegerRange, kIntegerRange);
      buffer += std::to_string(static_cast<long>(x));
    }
    for (std::size_t k = 0; k < r.digital.size(); ++k) {
      buffer += r.states[k][i] ? ",1" : ",0";
    }
    buffer += "\r\n";
    if (buffer.size() > (1u << 20)) {
      std::fwrite(buffer.data(), 1, buffer.size(), dat);
      buffer.clear();
    }
  }
  std::fwrite(buffer.data(), 1, buffer.size(), dat);
  const bool ok = std::ferror(dat) == 0;
  if (std::fclose(dat) != 0 || !ok) {
    *error = stem + ".dat: write failed";
    return false;
  }
  return true;
}

}  // namespace tarvelo::sim

#include "scan/scan_points_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace tarvelo::sim {
namespace {

constexpr const char *kOperatingPointTag = "operating-point";
constexpr const char *kPointTag = "point";
constexpr std::size_t kOperatingPointFields = 10;  // tag and 9 numbers
constexpr std::size_t kPointFields = 12;           // tag, hz, assessable, 8 numbers, note
constexpr long kMaxFileBytes = 64L << 20;

std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::vector<std::string> SplitTabs(const std::string &line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

bool ParseFinite(const std::string &text, double *value) {
  char *end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() && std::isfinite(*value);
}

// A note holds no tab or line end: they would split the line.
std::string CleanNote(const std::string &note) {
  std::string clean = note;
  for (char &c : clean)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return clean;
}

bool SameOperatingPoint(const OperatingPoint &a, const OperatingPoint &b) {
  return a.time == b.time && a.gridFrequency == b.gridFrequency && a.voltage == b.voltage &&
         a.current == b.current && a.activePower == b.activePower &&
         a.reactivePower == b.reactivePower && a.injectionAmplitude == b.injectionAmplitude;
}

}  // namespace

std::string FormatScanPoints(const ScanResult &scan) {
  const OperatingPoint &op = scan.operatingPoint;
  std::string text = kOperatingPointTag;
  for (double v :
       {op.time, op.gridFrequency, op.voltage.real(), op.voltage.imag(), op.current.real(),
        op.current.imag(), op.activePower, op.reactivePower, op.injectionAmplitude})
    text.append("\t").append(Number(v));
  text += "\n";
  for (const ScanPoint &p : scan.points) {
    text += std::string(kPointTag) + "\t" + Number(p.hz) + "\t" + (p.assessable ? "1" : "0");
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c)
        text.append("\t")
            .append(Number(p.dq.m[r][c].real()))
            .append("\t")
            .append(Number(p.dq.m[r][c].imag()));
    text.append("\t").append(CleanNote(p.note)).append("\n");
  }
  return text;
}

bool ReadScanPoints(const std::string &path, ScanResult *scan, std::string *error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot open the scan points";
    return false;
  }
  ScanResult read;
  bool haveOperatingPoint = false;
  std::string line;
  long number = 0, bytes = 0;
  while (std::getline(in, line)) {
    ++number;
    bytes += static_cast<long>(line.size()) + 1;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (bytes > kMaxFileBytes) {
      *error = where + "more than " + std::to_string(kMaxFileBytes) + " bytes of scan points";
      return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::vector<std::string> f = SplitTabs(line);
    std::vector<double> v;
    if (f[0] == kOperatingPointTag) {
      v.resize(kOperatingPointFields - 1);
      bool ok = f.size() == kOperatingPointFields;
      for (std::size_t k = 0; ok && k < v.size(); ++k) ok = ParseFinite(f[k + 1], &v[k]);
      if (!ok) {
        *error = where + "an operating point needs 9 finite numbers";
        return false;
      }
      OperatingPoint op;
      op.time = v[0];
      op.gridFrequency = v[1];
      op.voltage = {v[2], v[3]};
      op.current = {v[4], v[5]};
      op.activePower = v[6];
      op.reactivePower = v[7];
      op.injectionAmplitude = v[8];
      if (haveOperatingPoint && !SameOperatingPoint(op, read.operatingPoint)) {
        *error = where +
                 "this case's operating point differs from the first: the cases did not run "
                 "from the same state (another library, scenario or --at); scan again";
        return false;
      }
      read.operatingPoint = op;
      haveOperatingPoint = true;
    } else if (f[0] == kPointTag) {
      v.resize(9);
      bool ok = f.size() == kPointFields && (f[2] == "0" || f[2] == "1");
      for (std::size_t k = 0; ok && k < v.size(); ++k)
        ok = ParseFinite(f[k == 0 ? 1 : k + 2], &v[k]);
      if (!ok || !(v[0] > 0.0)) {
        *error = where + "a point needs a frequency above 0 Hz, 0 or 1, 8 finite numbers, a note";
        return false;
      }
      ScanPoint p;
      p.hz = v[0];
      p.assessable = f[2] == "1";
      for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) p.dq.m[r][c] = {v[1 + 4 * r + 2 * c], v[2 + 4 * r + 2 * c]};
      p.note = f[11];
      read.points.push_back(p);
    } else {
      *error = where + "neither an operating point nor a point";
      return false;
    }
  }
  if (!haveOperatingPoint || read.points.empty()) {
    *error = path + ": no operating point or no point: not a scan's points";
    return false;
  }
  *scan = std::move(read);
  return true;
}

}  // namespace tarvelo::sim

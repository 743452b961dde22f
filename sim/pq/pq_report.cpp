/*
 * Reads the phase columns of a CSV record, plain or gzip-compressed, into a PhaseRecord, and
 * builds the power-quality report. ReadPhaseRecord streams lines through RecordLines and NextLine
 * and keeps the rows inside the span. It then passes their times to CheckPhaseTimes, which sets
 * the record's start and interval. BuildPqReport takes a current and a voltage SpectrumAnalysis
 * with the settings and writes the text, the two CSV tables and the count of exceeded limits into
 * PqResult.
 */
#include "pq_report.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace tarvelo::sim {
namespace {

// Lines of a CSV record, plain or gzip-compressed (zlib reads both).
struct RecordLines {
  // The file is closed with gzclose when the holder is destroyed or reset.
  std::unique_ptr<gzFile_s, int (*)(gzFile_s *)> file{nullptr, gzclose};
  char chunk[1 << 16];
};

bool OpenLines(RecordLines *lines, const std::string &path) {
  lines->file.reset(gzopen(path.c_str(), "rb"));
  return lines->file != nullptr;
}

bool NextLine(RecordLines *lines, std::string *line) {
  line->clear();
  // gzgets stops at a newline or after sizeof chunk - 1 bytes, so a longer line is put together
  // from several reads.
  while (gzgets(lines->file.get(), lines->chunk, sizeof lines->chunk) != nullptr) {
    *line += lines->chunk;
    if (!line->empty() && line->back() == '\n') {
      line->pop_back();
      // Strips a CRLF ending as well as LF. A blank line returns true with an empty string.
      if (!line->empty() && line->back() == '\r') line->pop_back();
      return true;
    }
  }
  // A final line without a newline is still returned. False means end of file with nothing read.
  return !line->empty();
}

std::vector<std::string> SplitCommas(const std::string &line) {
  // There is no quoting, and the result always has at least one cell. A trailing comma adds an
  // empty last cell.
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    out.push_back(
        line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// "grid_current_a [A]" -> "grid_current_a"
std::string ColumnName(const std::string &header) {
  const std::size_t space = header.find(' ');
  return header.substr(0, space);
}

// Every argument is a double, so a format must use floating conversions such as %.0f for an
// integer like h. Output longer than 255 characters is cut off.
std::string Format(const char *format, double a = 0.0, double b = 0.0, double c = 0.0,
                   double d = 0.0, double e = 0.0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c, d, e);
  return text;
}

double MaxOfPhases(const SpectrumAnalysis &s, int h, bool inter) {
  // Starts at zero, so the result is never negative.
  double m = 0.0;
  for (const PhaseSpectrum &p : s.phases)
    m = std::fmax(m, inter ? p.interharmonic[h] : p.harmonic[h]);
  return m;
}

}  // namespace

bool ReadPhaseRecord(const std::string &csvPath, const std::string &prefix, double from, double to,
                     PhaseRecord *record, std::string *error) {
  *record = PhaseRecord{};
  std::vector<double> times;
  RecordLines in;
  if (!OpenLines(&in, csvPath)) {
    *error = csvPath + ": cannot open";
    return false;
  }
  std::string line;
  if (!NextLine(&in, &line)) {
    *error = csvPath + ": empty";
    return false;
  }
  const std::vector<std::string> header = SplitCommas(line);
  int time = -1;
  int column[3] = {-1, -1, -1};
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string name = ColumnName(header[i]);
    if (name == "time") time = static_cast<int>(i);
    for (int p = 0; p < 3; ++p) {
      // Builds the column name from the prefix and the phase letter, for example grid_current and
      // phase a give grid_current_a.
      if (name == prefix + "_" + "abc"[p]) column[p] = static_cast<int>(i);
    }
  }
  if (time < 0 || column[0] < 0 || column[1] < 0 || column[2] < 0) {
    *error = csvPath + ": no columns time, " + prefix +
             "_a, _b and _c (record them with record.signals)";
    return false;
  }
  while (NextLine(&in, &line)) {
    const char *text = line.c_str();
    // The time is the first column: rows outside the span are skipped
    // without splitting them.
    const double t = time == 0 ? std::strtod(text, nullptr)
                               : std::strtod(SplitCommas(line)[time].c_str(), nullptr);
    if (t < from - 1e-9) continue;
    // Stopping at the first row past the span assumes the times ascend.
    if (t > to + 1e-9) break;
    const std::vector<std::string> cells = SplitCommas(line);
    if (cells.size() != header.size()) {
      *error = csvPath + ": a row with " + std::to_string(cells.size()) + " cells for " +
               std::to_string(header.size()) + " columns";
      return false;
    }
    times.push_back(t);
    for (int p = 0; p < 3; ++p)
      record->samples[p].push_back(std::strtod(cells[column[p]].c_str(), nullptr));
  }
  return CheckPhaseTimes(csvPath, times, from, to, record, error);
}

bool CheckPhaseTimes(const std::string &csvPath, const std::vector<double> &times, double from,
                     double to, PhaseRecord *record, std::string *error) {
  if (times.size() < 2) {
    *error = csvPath + Format(": fewer than two samples between %g s and %g s", from, to);
    return false;
  }
  record->start = times[0];
  // Rows are step times, n / 20000 s rounded once: the interval is taken
  // over the whole span and each row checked against it.
  record->interval = (times.back() - times[0]) / static_cast<double>(times.size() - 1);
  for (std::size_t i = 0; i < times.size(); ++i) {
    // Each time may stray from its grid point by 0.1 % of the interval, which is 50 ns at 50 us.
    if (std::fabs(times[i] - (times[0] + static_cast<double>(i) * record->interval)) >
        1e-3 * record->interval) {
      *error = csvPath + Format(": the samples are not evenly spaced near %g s", times[i]);
      return false;
    }
  }
  return true;
}

bool ReadRecordEndTime(const std::string &path, double *last, std::string *error) {
  *error = path + ": cannot read its last sample";
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) {
    RecordLines in;
    std::string line, previous;
    // The first line, the header, is skipped. A file with nothing after the header fails at the
    // next check.
    if (!OpenLines(&in, path) || !NextLine(&in, &line)) return false;
    while (NextLine(&in, &line)) previous.swap(line);
    if (previous.empty()) return false;
    *last = std::strtod(previous.c_str(), nullptr);
    return true;
  }
  // A plain CSV: read from its end.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  // Only the last 64 KiB is read. If the last line does not fit inside that, no newline is found
  // and the call fails.
  const std::streamoff back = std::min<std::streamoff>(size, 65536);
  in.seekg(size - back);
  std::string tail(static_cast<std::size_t>(back), '\0');
  in.read(tail.data(), back);
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
  const std::size_t start = tail.rfind('\n');
  if (start == std::string::npos) return false;
  *last = std::strtod(tail.c_str() + start + 1, nullptr);
  return true;
}

void BuildPqReport(const SpectrumAnalysis &current, const SpectrumAnalysis &voltage,
                   const PqSettings &settings, PqResult *out) {
  out->current = current;
  out->voltage = voltage;
  out->exceeded = 0;
  std::string &t = out->text;
  t.clear();
  const double base = settings.baseCurrent;
  t += Format("power quality at the point of connection, %.3f to %.3f s", current.from, current.to);
  // windows is an int converted to double, which is what %g needs. The bin width is f1 / 10.
  t += Format(" (%g windows of 10 cycles, %g Hz bins)\n", current.windows,
              settings.fundamental / kCyclesPerWindow);
  t += Format("base current %.1f A RMS (I_L of the TDD, rated current of the TRD); Isc/IL %.3g\n\n",
              base, settings.iscIl);

  t += "                                phase a     phase b     phase c\n";
  // value is called once for each phase. The name is left-justified in 28 columns so that the
  // three values line up under the heading.
  auto row = [&](const char *name, const char *format, auto value) {
    char head[40];
    std::snprintf(head, sizeof head, "  %-28s", name);
    t += head;
    for (int p = 0; p < 3; ++p) t += Format(format, value(p));
    t += "\n";
  };
  row("fundamental current [A]", "%12.1f", [&](int p) { return current.phases[p].harmonic[1]; });
  row("current THD [%]", "%12.3f",
      [&](int p) { return 100.0 * TotalHarmonicDistortion(current.phases[p]); });
  row("current TDD [%]", "%12.3f",
      [&](int p) { return 100.0 * TotalDemandDistortion(current.phases[p], base); });
  row("current TRD [%]", "%12.3f",
      [&](int p) { return 100.0 * TotalRatedDistortion(current.phases[p], base); });
  row("DC current [A]", "%12.2f", [&](int p) { return current.phases[p].dc; });
  row("fundamental voltage [V]", "%12.1f", [&](int p) { return voltage.phases[p].harmonic[1]; });
  row("voltage THD [%]", "%12.3f",
      [&](int p) { return 100.0 * TotalHarmonicDistortion(voltage.phases[p]); });

  // Worst-phase totals, used for the checks against each standard below.
  double tdd = 0.0, trd = 0.0, vthd = 0.0;
  for (int p = 0; p < 3; ++p) {
    tdd = std::fmax(tdd, TotalDemandDistortion(current.phases[p], base));
    trd = std::fmax(trd, TotalRatedDistortion(current.phases[p], base));
    vthd = std::fmax(vthd, TotalHarmonicDistortion(voltage.phases[p]));
  }

  // Largest current harmonics and interharmonic groups.
  t += "\nlargest current harmonic groups (worst phase, % of the base current)\n";
  std::vector<std::pair<double, int>> order;
  for (int h = 2; h <= kHighestHarmonic; ++h) order.push_back({MaxOfPhases(current, h, false), h});
  // Sorting the pairs in reverse orders them by descending value, with ties going to the higher
  // order first.
  std::sort(order.rbegin(), order.rend());
  for (std::size_t i = 0; i < 6 && i < order.size(); ++i) {
    t += Format("  h %2.0f  %7.1f Hz  %9.3f A  %7.4f %%\n", order[i].second,
                order[i].second * settings.fundamental, order[i].first,
                100.0 * order[i].first / base);
  }
  std::vector<std::pair<double, int>> inter;
  for (int h = 0; h < kHighestHarmonic; ++h) inter.push_back({MaxOfPhases(current, h, true), h});
  std::sort(inter.rbegin(), inter.rend());
  t += "largest current interharmonic groups\n";
  // There are always 50 interharmonic groups, so taking three never overruns.
  for (std::size_t i = 0; i < 3; ++i) {
    t += Format("  %2.0f-%-2.0f  %7.1f Hz  %9.3f A  %7.4f %%\n", inter[i].second,
                inter[i].second + 1, (inter[i].second + 0.5) * settings.fundamental, inter[i].first,
                100.0 * inter[i].first / base);
  }

  // Limits.
  for (const DistortionLimits &l : settings.limits) {
    const DistortionRow &r = RowFor(l, settings.iscIl);
    t += "\n" + l.name + " (" + l.note + ")\n";
    int over = 0;
    std::string lines;
    for (int h = 2; h <= kHighestHarmonic; ++h) {
      const double limit = HarmonicLimit(l, r, h);
      const double value = 100.0 * MaxOfPhases(current, h, false) / base;
      // A negative limit means the standard sets none for h, so that harmonic is skipped.
      if (limit >= 0.0 && value > limit) {
        ++over;
        lines += Format("    h %2.0f: %.4f %% for %.3g %%\n", h, value, limit);
      }
    }
    // The standard's totalName picks the total: TRD when it is exactly "TRD", otherwise TDD.
    const double total = l.totalName == "TRD" ? trd : tdd;
    t += "  individual current harmonics 2 to 50:";
    t += over == 0 ? " all within\n" : (" " + std::to_string(over) + " above the limit\n" + lines);
    const bool totalOver = r.total >= 0.0 && 100.0 * total > r.total;
    t += "  " + l.totalName + Format(" %.3f %% for %.3g %%: ", 100.0 * total, r.total) +
         (totalOver ? "ABOVE" : "within") + "\n";
    // Each individual harmonic over its limit counts once, as does the total. Counts are summed
    // across standards, so one harmonic can count several times.
    out->exceeded += over + (totalOver ? 1 : 0);
    // Voltage is checked only when the standard sets a voltage THD limit. The individual voltage
    // check also needs its own limit of zero or more.
    if (l.voltageTotal >= 0.0) {
      double worst = 0.0;
      int worstH = 2;
      for (int h = 2; h <= kHighestHarmonic; ++h) {
        for (const PhaseSpectrum &p : voltage.phases) {
          // The worst individual voltage harmonic is measured relative to its own phase's
          // fundamental, across all phases and orders 2 to 50.
          if (p.harmonic[h] / p.harmonic[1] > worst) {
            worst = p.harmonic[h] / p.harmonic[1];
            worstH = h;
          }
        }
      }
      const bool vOver = 100.0 * vthd > l.voltageTotal;
      const bool iOver = l.voltageIndividual >= 0.0 && 100.0 * worst > l.voltageIndividual;
      t += Format("  voltage THD %.3f %% for %.3g %%: ", 100.0 * vthd, l.voltageTotal) +
           (vOver ? "ABOVE" : "within");
      t += Format("; largest voltage harmonic h %.0f %.3f %% for %.3g %%: ", worstH, 100.0 * worst,
                  l.voltageIndividual) +
           (iOver ? "ABOVE" : "within") + "\n";
      out->exceeded += (vOver ? 1 : 0) + (iOver ? 1 : 0);
    }
  }
  t += out->exceeded == 0 ? "\nverdict: within every limit\n"
                          : "\nverdict: " + std::to_string(out->exceeded) + " limits exceeded\n";

  // Tables for the plot.
  std::string &h = out->harmonicsCsv;
  h = "harmonic,frequency [Hz],current_a [A],current_b [A],current_c [A],current_max [%],voltage_a "
      "[V],"
      "voltage_b [V],voltage_c [V],voltage_max [%]";
  for (const DistortionLimits &l : settings.limits) h += ",limit " + l.name + " [%]";
  h += "\n";
  for (int k = 1; k <= kHighestHarmonic; ++k) {
    h += Format("%.0f,%.6g", k, k * settings.fundamental);
    for (int p = 0; p < 3; ++p) h += Format(",%.9g", current.phases[p].harmonic[k]);
    // Current columns are in A, and the max column is the worst phase in % of the base current.
    h += Format(",%.9g", 100.0 * MaxOfPhases(current, k, false) / base);
    double vmax = 0.0;
    for (int p = 0; p < 3; ++p) {
      h += Format(",%.9g", voltage.phases[p].harmonic[k]);
      // The voltage max is relative to each phase's own fundamental, so row 1 reads 100 %.
      vmax = std::fmax(vmax, voltage.phases[p].harmonic[k] / voltage.phases[p].harmonic[1]);
    }
    h += Format(",%.9g", 100.0 * vmax);
    for (const DistortionLimits &l : settings.limits) {
      // The fundamental has no limit. An empty cell marks an order for which the standard sets
      // none.
      const double limit = k == 1 ? -1.0 : HarmonicLimit(l, RowFor(l, settings.iscIl), k);
      h += limit >= 0.0 ? Format(",%.6g", limit) : std::string(",");
    }
    h += "\n";
  }
  std::string &i = out->interharmonicsCsv;
  i = "from harmonic,centre frequency [Hz],current_a [A],current_b [A],current_c [A],current_max "
      "[%]\n";
  for (int k = 0; k < kHighestHarmonic; ++k) {
    // The centre frequency lies halfway between harmonics k and k + 1, so row 0 is at 0.5 f1.
    i += Format("%.0f,%.6g", k, (k + 0.5) * settings.fundamental);
    for (int p = 0; p < 3; ++p) i += Format(",%.9g", current.phases[p].interharmonic[k]);
    i += Format(",%.9g\n", 100.0 * MaxOfPhases(current, k, true) / base);
  }
}

}  // namespace tarvelo::sim

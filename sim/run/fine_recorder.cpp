#include "run/fine_recorder.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "run/csv_recorder.h"

namespace tarvelo::sim {

std::string FineRecordHeader() {
  std::string h = "time [s]";
  const char *groups[] = {"source_voltage", "grid_voltage",      "converter_voltage",
                          "bridge_voltage", "converter_current", "breaker_current"};
  for (int g = 0; g < 6; ++g) {
    const char *unit = g < 4 ? " [V]" : " [A]";
    for (const char *phase : {"_a", "_b", "_c"}) h += std::string(",") + groups[g] + phase + unit;
  }
  return h + ",dc_voltage [V]\n";
}

bool OpenFineRecorder(FineRecorder *r, const std::string &path, double from, double to,
                      double interval, std::string *error) {
  r->file = std::fopen(path.c_str(), "wb");
  if (r->file == nullptr) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  r->from = from;
  r->to = to;
  r->interval = interval;
  r->next = 0;
  r->buffer = FineRecordHeader();
  return true;
}

void RecordFineStep(FineRecorder *r, Plant *plant, const PlantCommand &command, double step) {
  if (r->file == nullptr) return;
  const double start = plant->state.time;
  const double end = start + step;
  if (end <= r->from || start > r->to + 1e-6 * r->interval) return;
  // Sample instants from + k x interval, each computed from its index.
  r->offsets.clear();
  for (;; ++r->next) {
    const double t = r->from + static_cast<double>(r->next) * r->interval;
    if (t > r->to + 1e-6 * r->interval || t >= end) break;
    r->offsets.push_back(std::fmax(0.0, t - start));
  }
  if (r->offsets.empty()) return;
  const long first = r->next - static_cast<long>(r->offsets.size());
  SamplePlantStep(plant, command, step, r->offsets, &r->samples);
  for (std::size_t k = 0; k < r->samples.size(); ++k) {
    const StepSample &s = r->samples[k];
    AppendNumber(&r->buffer,
                 r->from + static_cast<double>(first + static_cast<long>(k)) * r->interval);
    const Phases *groups[] = {&s.signals.sourceVoltage,    &s.signals.gridVoltage,
                              &s.signals.converterVoltage, &s.bridgeVoltage,
                              &s.signals.converterCurrent, &s.signals.breakerCurrent};
    for (const Phases *g : groups) {
      for (double v : *g) {
        r->buffer += ',';
        AppendNumber(&r->buffer, v);
      }
    }
    r->buffer += ',';
    AppendNumber(&r->buffer, s.signals.dcVoltage);
    r->buffer += '\n';
  }
  if (r->buffer.size() > (1 << 20)) {
    std::fwrite(r->buffer.data(), 1, r->buffer.size(), r->file);
    r->buffer.clear();
  }
}

bool CloseFineRecorder(FineRecorder *r, std::string *error) {
  if (r->file == nullptr) return true;
  std::fwrite(r->buffer.data(), 1, r->buffer.size(), r->file);
  r->buffer.clear();
  const bool ok = std::ferror(r->file) == 0;
  if (std::fclose(r->file) != 0 || !ok) {
    *error = "cannot write the fine record";
    r->file = nullptr;
    return false;
  }
  r->file = nullptr;
  return true;
}

}  // namespace tarvelo::sim

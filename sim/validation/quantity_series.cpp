#include "validation/quantity_series.h"

#include <cmath>
#include <complex>

#include "validation/recording_text.h"

namespace tarvelo::sim {

const char *QuantityName(Quantity quantity) {
  switch (quantity) {
    case Quantity::ACTIVE_POWER: return "active_power";
    case Quantity::REACTIVE_POWER: return "reactive_power";
    case Quantity::ACTIVE_CURRENT: return "active_current";
    case Quantity::REACTIVE_CURRENT: return "reactive_current";
    case Quantity::NEGATIVE_ACTIVE_CURRENT: return "negative_active_current";
    case Quantity::NEGATIVE_REACTIVE_CURRENT: return "negative_reactive_current";
  }
  return "";
}

bool IsNegativeSequence(Quantity quantity) {
  return quantity == Quantity::NEGATIVE_ACTIVE_CURRENT ||
         quantity == Quantity::NEGATIVE_REACTIVE_CURRENT;
}

bool ParseMeasuredChannels(const std::string &text, MeasuredChannels *channels,
                           std::string *error) {
  const std::vector<std::string> names = SplitFields(text);
  if (names.size() != 6) {
    *error =
        "--channels takes six names: va,vb,vc,ia,ib,ic (got " + std::to_string(names.size()) + ")";
    return false;
  }
  for (int p = 0; p < 3; ++p) {
    channels->voltage[p] = names[p];
    channels->current[p] = names[3 + p];
  }
  return true;
}

void AppendReading(QuantitySeries *series, const PocQuantities &reading, double ratedPower) {
  series->voltage.push_back(reading.voltagePosPu);
  series->negativeVoltage.push_back(reading.voltageNegPu);
  series->values[0].push_back(reading.activePower / ratedPower);
  series->values[1].push_back(reading.reactivePower / ratedPower);
  series->values[2].push_back(reading.activeCurrentPu);
  series->values[3].push_back(reading.reactiveCurrentPu);
  // The negative-sequence current in the negative-sequence voltage's frame,
  // as the positive sequence's: in phase (active) and lagging by 90 degrees
  // (reactive); 0 while that voltage is below 1 % of nominal (no angle).
  double active = 0.0, reactive = 0.0;
  const double voltage = std::abs(reading.voltageNeg);
  const double current = std::abs(reading.currentNeg);
  if (reading.voltageNegPu > 0.01 && current > 0.0) {
    const std::complex<double> aligned = reading.voltageNeg * std::conj(reading.currentNeg);
    const double toPu = reading.currentNegPu / (current * voltage);
    active = aligned.real() * toPu;
    reactive = aligned.imag() * toPu;
  }
  series->values[4].push_back(active);
  series->values[5].push_back(reactive);
}

bool MeasuredSeries(const Recording &recording, const MeasuredChannels &channels,
                    const PocRatings &ratings, QuantitySeries *series, std::string *error) {
  std::array<const RecordedChannel *, 6> found{};
  for (int k = 0; k < 6; ++k) {
    const std::string &name = k < 3 ? channels.voltage[k] : channels.current[k - 3];
    const char *unit = k < 3 ? "V" : "A";
    found[k] = FindChannel(recording, name);
    if (found[k] == nullptr) {
      *error = recording.path + ": no channel '" + name + "' (name the channels with --channels)";
      return false;
    }
    if (found[k]->unit != unit) {
      *error =
          recording.path + ": channel '" + name + "' is in '" + found[k]->unit + "', not " + unit;
      return false;
    }
  }
  QuantitySeries out;
  out.step = ratings.sampleTime;
  PocMeter meter;
  StartPocMeter(&meter, ratings);
  const long count = static_cast<long>(std::floor(recording.time.back() / out.step + 1e-9)) + 1;
  std::size_t cursor = 0;
  for (long n = 0; n < count; ++n) {
    const double t = static_cast<double>(n) * out.step;
    while (cursor + 2 < recording.time.size() && recording.time[cursor + 1] <= t) ++cursor;
    const double w =
        (t - recording.time[cursor]) / (recording.time[cursor + 1] - recording.time[cursor]);
    Phases v{}, i{};
    for (int p = 0; p < 3; ++p) {
      const std::vector<double> &vp = found[p]->values;
      const std::vector<double> &ip = found[3 + p]->values;
      v[p] = vp[cursor] + w * (vp[cursor + 1] - vp[cursor]);
      i[p] = ip[cursor] + w * (ip[cursor + 1] - ip[cursor]);
    }
    UpdatePocMeter(&meter, v, i);
    AppendReading(&out, meter.now, ratings.ratedPower);
  }
  *series = std::move(out);
  return true;
}

}  // namespace tarvelo::sim

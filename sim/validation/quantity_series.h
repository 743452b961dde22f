// The compared quantities, in per unit, one value per 50 us step: the
// fundamental positive-sequence active and reactive power and active and
// reactive current at the point of connection, the negative-sequence active
// and reactive current (compared for an unbalanced record), with the
// positive-sequence voltage the windows are found from. Measured and simulated series are made
// by the same one-cycle meter (plant/poc_meter.h), so that both carry its
// one-cycle delay alike.
#ifndef TARVELO_SIM_VALIDATION_QUANTITY_SERIES_H
#define TARVELO_SIM_VALIDATION_QUANTITY_SERIES_H

#include <array>
#include <string>
#include <vector>

#include "plant/poc_meter.h"
#include "validation/recording.h"

namespace tarvelo::sim {

enum class Quantity {
  ACTIVE_POWER,
  REACTIVE_POWER,
  ACTIVE_CURRENT,
  REACTIVE_CURRENT,
  NEGATIVE_ACTIVE_CURRENT,
  NEGATIVE_REACTIVE_CURRENT
};
inline constexpr std::size_t kQuantityCount = 6;
inline constexpr std::array<Quantity, kQuantityCount> kQuantities{
    Quantity::ACTIVE_POWER,
    Quantity::REACTIVE_POWER,
    Quantity::ACTIVE_CURRENT,
    Quantity::REACTIVE_CURRENT,
    Quantity::NEGATIVE_ACTIVE_CURRENT,
    Quantity::NEGATIVE_REACTIVE_CURRENT};
// "active_power", ... as tolerance files, tables and JSON name them.
const char *QuantityName(Quantity quantity);
bool IsNegativeSequence(Quantity quantity);

// A record whose measured negative-sequence voltage averages this (pu of
// the nominal phase peak) or more over one of its windows is unbalanced:
// its negative-sequence quantities are compared too. A balanced record's
// are noise around zero and are left out.
inline constexpr double kUnbalancedRecordVoltage = 0.03;  // pu

struct QuantitySeries {
  double step = 50e-6;                  // s
  std::vector<double> voltage;          // pu, positive sequence, of the nominal phase peak
  std::vector<double> negativeVoltage;  // pu, negative sequence, of the nominal phase peak
  std::array<std::vector<double>, kQuantityCount> values;  // pu, in kQuantities order
};

// The channels of a recording the validation reads: three phase voltages
// (V) and three phase currents (A, exported positive).
struct MeasuredChannels {
  std::array<std::string, 3> voltage{"grid_voltage_a", "grid_voltage_b", "grid_voltage_c"};
  std::array<std::string, 3> current{"breaker_current_a", "breaker_current_b", "breaker_current_c"};
};

// "va,vb,vc,ia,ib,ic" -> channels; false with a message otherwise.
bool ParseMeasuredChannels(const std::string &text, MeasuredChannels *channels, std::string *error);

// The recording resampled linearly to `ratings.sampleTime` and metered.
bool MeasuredSeries(const Recording &recording, const MeasuredChannels &channels,
                    const PocRatings &ratings, QuantitySeries *series, std::string *error);

// Appends one meter reading.
void AppendReading(QuantitySeries *series, const PocQuantities &reading, double ratedPower);

}  // namespace tarvelo::sim

#endif

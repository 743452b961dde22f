// Current and voltage distortion limits of a standard, read from a data
// file (gridcodes/harmonics/*.toml): individual harmonic limits by range of
// harmonic order, in per cent of a base current, chosen by the connection's
// short-circuit ratio Isc/IL where the standard does so, the even
// harmonics' own values or fractions, a limit on the total, and optionally
// the voltage limits.
#ifndef TARVELO_SIM_PQ_DISTORTION_LIMITS_H
#define TARVELO_SIM_PQ_DISTORTION_LIMITS_H

#include <string>
#include <vector>

namespace tarvelo::sim {

struct DistortionRow {
  double iscIlBelow = 0.0;  // the row holds for Isc/IL below this
  std::vector<double> odd;  // %, one per range
  double total = 0.0;       // %, of the total (TDD or TRD)
};

struct DistortionLimits {
  std::string name;  // "IEEE 519-2022"
  std::string title;
  std::string note;
  std::string base;                     // what the per cent refer to
  std::string totalName;                // "TDD" or "TRD"
  std::vector<int> rangeFrom, rangeTo;  // harmonic order ranges (inclusive)
  std::vector<DistortionRow> rows;      // ascending isc_il_below
  // Even harmonics: an own value for an order (h, %), else a fraction of
  // the range's value, one for h <= 6 and one above.
  std::vector<std::pair<int, double>> evenValues;
  double evenFractionTo6 = 1.0;
  double evenFractionAbove6 = 1.0;
  double voltageIndividual = -1.0;  // %, of the fundamental; negative: none
  double voltageTotal = -1.0;       // %, THD
};

bool ReadDistortionLimits(const std::string &text, const std::string &origin,
                          DistortionLimits *limits, std::string *error);

// The row for a short-circuit ratio.
const DistortionRow &RowFor(const DistortionLimits &limits, double iscIl);
// Limit of harmonic h in %, negative where the standard sets none.
double HarmonicLimit(const DistortionLimits &limits, const DistortionRow &row, int h);

}  // namespace tarvelo::sim

#endif

// Sustained oscillation of a quantity at the connection, found in a series
// of samples taken every millisecond.
//
// The rule: the series less its centred half-second moving mean (which takes
// out levels, ramps and, but for two half-cycles, steps of the operating
// point; an oscillation of 2 Hz and above passes with a gain between 0.78
// and 1.22, one of 1 Hz at 0.36) splits at its sign changes into
// half-cycles, each with its peak. An oscillation is a run of at least
// kOscillationHalfCycles consecutive half-cycles whose peaks reach the floor
// and that last no longer than 0.5 s each (1 Hz and above). Its
// frequency is the half-cycles' count over the time from the first peak to
// the last; its decay the least-squares line through the logarithms of the
// peaks, ln A = c - sigma t, whose damping ratio is
// zeta = sigma / sqrt(sigma^2 + (2 pi f)^2) (negative where it grows). The
// criterion (check_criteria.h) asks for a damping ratio of at least the
// scenario's oscillation_damping_ratio, 0.05 unless set: such an envelope
// falls to a third in 3.5 periods.
#ifndef TARVELO_SIM_RUN_OSCILLATION_H
#define TARVELO_SIM_RUN_OSCILLATION_H

#include <string>
#include <vector>

#include "run/run_summary.h"

namespace tarvelo::sim {

inline constexpr int kOscillationHalfCycles = 6;             // three periods
inline constexpr double kOscillationSampleTime = 1e-3;       // s between the series' samples
inline constexpr double kOscillationMeanWindow = 0.5;        // s, the centred moving mean
inline constexpr double kOscillationLongestHalfCycle = 0.5;  // s

// The oscillations found in `series` (samples kOscillationSampleTime apart,
// the first at `start`), whose peaks reach `floor` (in the series' unit).
// Only the part a whole moving-mean window fits around is searched.
std::vector<OscillationFigures> FindOscillations(const std::vector<double> &series, double start,
                                                 double floor, const std::string &quantity);

}  // namespace tarvelo::sim

#endif

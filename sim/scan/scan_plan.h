// Which frequencies an admittance scan measures and for how long: each
// frequency is a whole number of cycles in its window, and the window a
// whole number of 60 ms (three 20 ms grid cycles, two hundred 300 us control
// periods), so that the steady operating point and its ripple leave nothing
// at the measured frequency.
#ifndef TARVELO_SIM_SCAN_SCAN_PLAN_H
#define TARVELO_SIM_SCAN_SCAN_PLAN_H

#include <string>
#include <vector>

namespace tarvelo::sim {

// The injection: this fraction of the operating point's phase peak voltage
// at the point of connection, in the dq frame. The rule it comes from and
// the check that doubling it changes the admittance by less than 1 % are in
// docs/scan.md and the scan tests.
inline constexpr double kDefaultInjectionFraction = 0.005;

inline constexpr double kScanWindowUnit = 0.06;  // s
inline constexpr double kScanMinWindow = 0.12;   // s
// Cycles of the measured frequency in a window at least: the frequency is
// rounded to a multiple of 1 / window, so this sets its resolution (1/30).
inline constexpr double kScanMinCycles = 30.0;
inline constexpr double kScanMinLead = 0.3;  // s of injection before the window
inline constexpr double kScanLeadCycles = 3.0;

struct ScanFrequency {
  double hz = 0.0;       // frame frequency, a whole number of cycles in the window
  long leadSteps = 0;    // controller steps from the injection's start to the window
  long windowSteps = 0;  // controller steps in the window
};

// `points` frequencies spread logarithmically from `fromHz` to `toHz` (one
// when they are equal), each rounded onto its window's grid; rounding that
// makes two equal keeps one. False with a message for a range that cannot be
// measured (not positive, above 8 kHz where the 20 kHz step leaves too few
// samples per cycle, fewer than one point).
bool PlanScanFrequencies(double fromHz, double toHz, int points, std::vector<ScanFrequency> *plan,
                         std::string *error);

inline constexpr int kMaxTonesPerCase = 16;

// Multi-tone injection: the plan's frequencies (indices into `plan`) grouped
// into sets of at most `maxTones`, each set injected at once by one case.
// A set holds only frequencies of the same lead and window (all start
// together and are whole numbers of cycles in the one window, so their
// Fourier sums do not see each other), and no two whose responses could
// land on each other: f and f + 2 f1 or 2 f1 - f (the frequency coupling
// of the dq frame, `gridHz` = f1, and about its multiples up to the
// sixth), nor f and m r +- f about any multiple of the rates the
// controller's tasks repeat with (333.3 Hz: the 300 us and 1 ms tasks
// together; 100 Hz: the 10 ms task), each within two frequency bins of the
// window.
std::vector<std::vector<std::size_t>> GroupTones(const std::vector<ScanFrequency> &plan,
                                                 double gridHz, int maxTones);

}  // namespace tarvelo::sim

#endif

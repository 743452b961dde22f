// What a power-quality analyser at the point of connection reads: the
// fundamental-frequency phasors of the three phase voltages and currents over
// a sliding window of one nominal cycle, their positive- and negative-sequence
// components, the fundamental active and reactive power, the reactive and
// active current in per unit of rated current, one-cycle RMS values and the
// frequency. Grid-code criteria are judged on these, not on the controller's
// own references.
//
// Method: a recursive sliding DFT over the N samples of one nominal cycle
// (400 at 50 Hz and 50 us), X(n) = 2/N sum x(m) e^(-j 2 pi m/N) over the last
// N samples, so that x = A cos(2 pi f0 t + phi) reads A e^(j phi) (a
// peak-value phasor in a frame turning at the nominal frequency). It runs on
// the alpha and beta components, whose phasors give the sequences directly:
// positive (X_alpha + j X_beta) / 2, negative (X_alpha - j X_beta) / 2, the
// same as the symmetrical components of the three phase phasors. The running
// sums are recomputed from the window once per cycle, so rounding cannot
// build up. Off nominal frequency a balanced set's positive sequence keeps its
// exact angle rate and reads low in magnitude by the window's gain,
// |sin(pi d)/(N sin(pi d/N))| with d = f/f0 - 1: -0.15 % at 51.5 Hz, -0.41 %
// at 47.5 Hz; the leakage appears as a negative sequence of 1.5 % and 2.6 %
// of the positive there.
// The frequency is the positive-sequence voltage phasor's turn over the last
// cycle, f = f0 + arg(V1(n) conj V1(n-N)) / (2 pi N T), taken every 20
// samples (1 ms): exact for a balanced set at constant frequency. A sample is
// unsteady where |V1| is below 0.1 pu, differs by more than 2 % from a cycle
// before (a window a voltage step passes through turns at a rate of its
// own), or turns faster than 5 Hz off nominal would (a phase jump or a
// switching transient). Each reading is published a cycle late, and only
// after two whole steady cycles; the last published value is held otherwise.
// So the frequency lags a change by two cycles (40 ms), and what an unsteady
// stretch does to the window never shows. A phase jump too small to be seen
// as unsteady reads as a frequency excursion of jump / (2 pi 20 ms) for a
// cycle, as it would on any one-cycle estimator.
#ifndef TARVELO_SIM_PLANT_POC_METER_H
#define TARVELO_SIM_PLANT_POC_METER_H

#include <array>
#include <complex>
#include <vector>

#include "three_phase.h"

namespace tarvelo::sim {

struct PocRatings {
  double lineVoltage = 690.0;   // V, line to line RMS: base of the voltages
  double ratedPower = 1.725e6;  // VA: with line_voltage, base of the currents
  double frequency = 50.0;      // Hz, nominal: sets the window
  double sampleTime = 50e-6;    // s
};

// One meter's readings. Phasors are peak values in the nominal-frequency
// frame; per-unit currents are of the rated phase peak current
// rated_power / (sqrt(3) line_voltage) x sqrt(2), 2041 A for 1725 kW at
// 690 V, which equals 2500 A in the controller's power-invariant dq scaling.
struct PocQuantities {
  bool valid = false;                 // a whole cycle has been seen
  std::complex<double> voltagePos{};  // V, phase peak, positive sequence
  std::complex<double> voltageNeg{};  // V, phase peak, negative sequence
  std::complex<double> currentPos{};  // A, phase peak, positive sequence
  std::complex<double> currentNeg{};  // A, phase peak, negative sequence
  double voltagePosPu = 0.0;          // of the nominal phase peak
  double voltageNegPu = 0.0;
  double currentPosPu = 0.0;  // of the rated phase peak current
  double currentNegPu = 0.0;
  double activePower = 0.0;    // W, fundamental, exported positive
  double reactivePower = 0.0;  // var, fundamental, delivered positive
  // Positive-sequence current in phase with the positive-sequence voltage
  // (active) and lagging it by 90 degrees (reactive, delivered positive, as a
  // generator that supports the voltage), pu of rated current; 0 while the
  // voltage is below 1 % of nominal.
  double activeCurrentPu = 0.0;
  double reactiveCurrentPu = 0.0;
  // Mean squares over one cycle (the RMS values are their roots, taken by
  // whoever reads them: most steps nobody does).
  std::array<double, 3> voltageMeanSquare{};  // V^2, phase to star point
  std::array<double, 3> currentMeanSquare{};  // A^2
  double frequency = 0.0;  // Hz, nominal until two steady cycles are known; read every 1 ms
  // Line voltages a-b, b-c, c-a: mean squares over one cycle, V^2 (what a
  // code that judges the lowest phase-to-phase voltage reads).
  std::array<double, 3> lineVoltageMeanSquare{};
};

// A sliding one-cycle DFT of one signal.
struct SlidingPhasor {
  std::vector<double> window;  // the last N samples
  std::complex<double> sum{};  // sum of x(m) e^(-j 2 pi m / N) over the window
};

// A sliding one-cycle sum of squares of one signal.
struct SlidingSquares {
  std::vector<double> window;  // the last N samples
  double sum = 0.0;
};

struct PocMeter {
  PocRatings ratings;
  int samplesPerCycle = 0;
  double voltageBase = 0.0;  // V, nominal phase peak
  double currentBase = 0.0;  // A, rated phase peak
  double inverseVoltageBase = 0.0, inverseCurrentBase = 0.0, inverseSamples = 0.0;
  std::vector<std::complex<double>> turns;  // e^(-j 2 pi m / N)
  std::vector<double> nominalAngles;        // 2 pi m / N, in [-pi, pi]
  // The sequences come from the alpha-beta components' phasors:
  // positive = (X_alpha + j X_beta) / 2, negative = (X_alpha - j X_beta) / 2.
  SlidingPhasor voltageAlpha, voltageBeta, currentAlpha, currentBeta;
  SlidingSquares voltageSquares[3];
  SlidingSquares currentSquares[3];
  SlidingSquares lineVoltageSquares[3];              // a-b, b-c, c-a
  std::vector<std::complex<double>> voltagePhasors;  // V1 over the last cycle
  std::vector<double> voltageMagnitudes;             // |V1| over the last cycle, pu
  std::vector<double> readings;  // frequency readings of the last cycle, Hz, not yet published
  long count = 0;                // samples seen
  std::size_t slot = 0;          // of the next sample in the windows
  long lastUnsteady = 0;         // last sample the frequency could not be read at
  std::complex<double> lastVoltagePos{};  // V1 at the last sample
  int readingSamples = 1;                 // samples between frequency readings
  double largestTurnSine = 0.0;           // of the largest turn per sample a steady phasor makes
  PocQuantities now;
};

// The sample time must divide the nominal cycle into a whole number of
// samples (to a part in a million); returns false otherwise.
bool StartPocMeter(PocMeter *meter, const PocRatings &ratings);

// One sample of the three phase voltages (V, to the star point) and the
// three currents (A, exported positive).
void UpdatePocMeter(PocMeter *meter, const Phases &voltage, const Phases &current);

// A voltage sample only: the meter then knows the positive-sequence voltage
// phasor and its angle (PositiveSequenceAngle), nothing else.
void UpdatePocMeterVoltage(PocMeter *meter, const Phases &voltage);

// rad, angle of the positive-sequence voltage at the last sample, in
// [-pi, pi].
double PositiveSequenceAngle(const PocMeter &meter);

}  // namespace tarvelo::sim

#endif

// The converter's measured admittance against a grid impedance: the
// generalised Nyquist criterion on the loop gain Zg Y in the dq frame, the
// gain and phase margins of its eigenloci, the least-damped mode, and the
// bands where the admittance is not passive.
#ifndef TARVELO_SIM_SCAN_GRID_STABILITY_H
#define TARVELO_SIM_SCAN_GRID_STABILITY_H

#include <array>
#include <vector>

#include "scan/scan_run.h"

namespace tarvelo::sim {

struct GridImpedance {
  double shortCircuitRatio = 0.0;
  double xOverR = 0.0;
  double resistance = 0.0;  // ohm per phase
  double inductance = 0.0;  // H per phase
};

// The grid impedance of a short-circuit ratio and X/R on the plant's rated
// power and voltage, as the plant model makes its own.
GridImpedance GridImpedanceFor(const PlantParameters &plant, double scr, double xOverR);

struct LoopPoint {
  double hz = 0.0;              // frame frequency
  std::array<Complex, 2> loci;  // eigenvalues of Zg Y, each continuing its own locus
  Complex determinant;          // det(I + Zg Y)
};

struct Margin {
  double value = 0.0;  // dB (gain) or degrees (phase)
  double hz = 0.0;     // frame frequency where it is read
  bool found = false;
};

struct StabilityFindings {
  std::vector<LoopPoint> loop;
  // Clockwise encirclements of -1 by the two eigenloci of Zg Y over the
  // scanned band and its mirror at negative frequencies (the conjugate path,
  // which turns the same way): with a converter stable on a stiff grid and a
  // passive grid impedance, the number of closed-loop poles in the right
  // half plane, as far as the band shows them. Counted per locus, each
  // continued from frequency to frequency by nearness: above the band the
  // loop is the grid inductance against the filter capacitor, large and
  // passive, and the loci stay off the negative real axis there.
  int encirclements = 0;
  Margin gainMargin;   // smallest, dB: where a locus crosses the negative real axis
  Margin phaseMargin;  // smallest, degrees: where a locus crosses the unit circle
  // The frequency where a locus passes closest to -1 (between the scanned
  // frequencies, from a parabola through the nearest three), and how close
  // the nearest scanned point is.
  double modeHz = 0.0;
  double modeDistance = 0.0;
  bool modeAtEdge = false;  // nearest at the band's first or last frequency
  // Frame frequency bands where the Hermitian part of Y has a negative
  // eigenvalue: [from, to] Hz, ends at the first and last such point.
  std::vector<std::array<double, 2>> nonPassiveBands;
  int pointsUsed = 0;
};

// From the assessable points of a scan (at least two).
bool AnalyseStability(const ScanResult &scan, const GridImpedance &grid,
                      StabilityFindings *findings, std::string *error);

// Bands of the scan alone: no grid needed.
std::vector<std::array<double, 2>> NonPassiveBands(const ScanResult &scan);

}  // namespace tarvelo::sim

#endif

#include "scan/grid_stability.h"

#include <algorithm>
#include <cmath>

namespace tarvelo::sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegrees = 57.29577951308232;

// Where y crosses zero between (x0, y0) and (x1, y1), x on a log scale.
double CrossingHz(double f0, double y0, double f1, double y1) {
  const double t = y0 / (y0 - y1);
  return std::exp(std::log(f0) + t * (std::log(f1) - std::log(f0)));
}

}  // namespace

GridImpedance GridImpedanceFor(const PlantParameters &plant, double scr, double xOverR) {
  PlantParameters p = plant;
  p.shortCircuitRatio = scr;
  p.xOverR = xOverR;
  const NetworkElements e = DeriveNetworkElements(p);
  return {scr, xOverR, e.gridResistance, e.gridInductance};
}

std::vector<std::array<double, 2>> NonPassiveBands(const ScanResult &scan) {
  std::vector<std::array<double, 2>> bands;
  bool inside = false;
  for (const ScanPoint &p : scan.points) {
    if (!p.assessable) continue;
    const bool negative = HermitianPartEigenvalues(p.dq)[0] < 0.0;
    if (negative && !inside) bands.push_back({p.hz, p.hz});
    if (negative) bands.back()[1] = p.hz;
    inside = negative;
  }
  return bands;
}

bool AnalyseStability(const ScanResult &scan, const GridImpedance &grid,
                      StabilityFindings *out, std::string *error) {
  *out = StabilityFindings{};
  const double omega1 = kTwoPi * scan.operatingPoint.gridFrequency;
  for (const ScanPoint &p : scan.points) {
    if (!p.assessable) continue;
    const Matrix2 z =
        GridImpedanceDq(grid.resistance, grid.inductance, omega1, kTwoPi * p.hz);
    const Matrix2 loop = Multiply(z, p.dq);
    LoopPoint point;
    point.hz = p.hz;
    point.loci = Eigenvalues(loop);
    if (std::abs(point.loci[1]) > std::abs(point.loci[0])) std::swap(point.loci[0], point.loci[1]);
    Matrix2 shifted = loop;
    shifted.m[0][0] += 1.0;
    shifted.m[1][1] += 1.0;
    point.determinant = Determinant(shifted);
    out->loop.push_back(point);
  }
  out->pointsUsed = static_cast<int>(out->loop.size());
  if (out->loop.size() < 2) {
    *error = "fewer than two assessable frequencies: the stability against the grid cannot be judged";
    return false;
  }

  double closest = kForever;
  int crossings = 0;
  out->gainMargin.value = kForever;
  out->phaseMargin.value = kForever;
  for (std::size_t k = 0; k < out->loop.size(); ++k) {
    const LoopPoint &b = out->loop[k];
    for (const Complex &l : b.loci) {
      const double d = std::abs(1.0 + l);
      if (d < closest) {
        closest = d;
        out->modeHz = b.hz;
      }
    }
    if (k == 0) continue;
    const LoopPoint &a = out->loop[k - 1];
    // det(I + L) through the negative real axis: from below to above is a
    // clockwise turn about the origin.
    const double ya = a.determinant.imag(), yb = b.determinant.imag();
    if ((ya < 0.0) != (yb < 0.0)) {
      const double t = ya / (ya - yb);
      const double x = a.determinant.real() + t * (b.determinant.real() - a.determinant.real());
      if (x < 0.0) crossings += ya < 0.0 ? 1 : -1;
    }
    for (int i = 0; i < 2; ++i) {
      const Complex la = a.loci[i], lb = b.loci[i];
      // Gain margin where the locus crosses the negative real axis.
      if ((la.imag() < 0.0) != (lb.imag() < 0.0)) {
        const double t = la.imag() / (la.imag() - lb.imag());
        const double x = la.real() + t * (lb.real() - la.real());
        if (x < 0.0) {
          const double margin = -20.0 * std::log10(-x);
          if (margin < out->gainMargin.value) {
            out->gainMargin = {margin, CrossingHz(a.hz, la.imag(), b.hz, lb.imag()), true};
          }
        }
      }
      // Phase margin where it crosses the unit circle.
      const double ma = std::abs(la) - 1.0, mb = std::abs(lb) - 1.0;
      if ((ma < 0.0) != (mb < 0.0)) {
        const double t = ma / (ma - mb);
        const double angle = std::abs(std::arg(la + t * (lb - la))) * kDegrees;
        const double margin = 180.0 - angle;
        if (margin < out->phaseMargin.value) {
          out->phaseMargin = {margin, CrossingHz(a.hz, ma, b.hz, mb), true};
        }
      }
    }
  }
  // The mirror half (negative frequencies) is the conjugate path run
  // backwards: it turns the same way, once more.
  out->encirclements = 2 * crossings;
  out->modeDistance = closest;
  out->nonPassiveBands = NonPassiveBands(scan);
  return true;
}

}  // namespace tarvelo::sim

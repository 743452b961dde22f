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

bool AnalyseStability(const ScanResult &scan, const GridImpedance &grid, StabilityFindings *out,
                      std::string *error) {
  *out = StabilityFindings{};
  const double omega1 = kTwoPi * scan.operatingPoint.gridFrequency;
  for (const ScanPoint &p : scan.points) {
    if (!p.assessable) continue;
    const Matrix2 z = GridImpedanceDq(grid.resistance, grid.inductance, omega1, kTwoPi * p.hz);
    const Matrix2 loop = Multiply(z, p.dq);
    LoopPoint point;
    point.hz = p.hz;
    point.loci = Eigenvalues(loop);
    // Each locus continues the nearer one of the previous frequency.
    if (!out->loop.empty()) {
      const auto &before = out->loop.back().loci;
      if (std::abs(point.loci[0] - before[1]) + std::abs(point.loci[1] - before[0]) <
          std::abs(point.loci[0] - before[0]) + std::abs(point.loci[1] - before[1]))
        std::swap(point.loci[0], point.loci[1]);
    }
    Matrix2 shifted = loop;
    shifted.m[0][0] += 1.0;
    shifted.m[1][1] += 1.0;
    point.determinant = Determinant(shifted);
    out->loop.push_back(point);
  }
  out->pointsUsed = static_cast<int>(out->loop.size());
  if (out->loop.size() < 2) {
    *error =
        "fewer than two assessable frequencies: the stability against the grid cannot be judged";
    return false;
  }

  double closest = kForever;
  std::size_t closestPoint = 0;
  int closestLocus = 0;
  int crossings = 0;
  out->gainMargin.value = kForever;
  out->phaseMargin.value = kForever;
  for (std::size_t k = 0; k < out->loop.size(); ++k) {
    const LoopPoint &b = out->loop[k];
    for (int i = 0; i < 2; ++i) {
      const double d = std::abs(1.0 + b.loci[i]);
      if (d < closest) {
        closest = d;
        closestPoint = k;
        closestLocus = i;
      }
    }
    if (k == 0) continue;
    const LoopPoint &a = out->loop[k - 1];
    for (int i = 0; i < 2; ++i) {
      const Complex la = a.loci[i], lb = b.loci[i];
      // Through the negative real axis: left of -1 from below to above is
      // a clockwise turn about -1; anywhere, a gain margin.
      if ((la.imag() < 0.0) != (lb.imag() < 0.0)) {
        const double t = la.imag() / (la.imag() - lb.imag());
        const double x = la.real() + t * (lb.real() - la.real());
        if (x < -1.0) crossings += la.imag() < 0.0 ? 1 : -1;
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
  out->modeHz = out->loop[closestPoint].hz;
  out->modeAtEdge = closestPoint == 0 || closestPoint + 1 == out->loop.size();
  if (closestPoint > 0 && closestPoint + 1 < out->loop.size()) {
    // Between the scanned frequencies: the vertex of the parabola through
    // the distances at the nearest point and its neighbours, on log f.
    const LoopPoint *p[3] = {&out->loop[closestPoint - 1], &out->loop[closestPoint],
                             &out->loop[closestPoint + 1]};
    double x[3], y[3];
    for (int k = 0; k < 3; ++k) {
      x[k] = std::log(p[k]->hz);
      y[k] = std::abs(1.0 + p[k]->loci[closestLocus]);
    }
    const double d1 = (y[1] - y[0]) / (x[1] - x[0]);
    const double d2 = (y[2] - y[1]) / (x[2] - x[1]);
    const double curvature = (d2 - d1) / (x[2] - x[0]);
    if (curvature > 0.0) {
      const double vertex = 0.5 * (x[0] + x[1]) - d1 / (2.0 * curvature);
      if (vertex > x[0] && vertex < x[2]) out->modeHz = std::exp(vertex);
    }
  }
  out->nonPassiveBands = NonPassiveBands(scan);
  return true;
}

}  // namespace tarvelo::sim

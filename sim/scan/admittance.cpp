#include "scan/admittance.h"

#include <cmath>

namespace tarvelo::sim {

Matrix2 Multiply(const Matrix2 &a, const Matrix2 &b) {
  Matrix2 c;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) c.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j];
  return c;
}

Complex Determinant(const Matrix2 &a) { return a.m[0][0] * a.m[1][1] - a.m[0][1] * a.m[1][0]; }

bool Invert(const Matrix2 &a, Matrix2 *inverse) {
  const Complex det = Determinant(a);
  double scale = 0.0;
  for (const auto &row : a.m)
    for (const Complex &x : row) scale = std::fmax(scale, std::abs(x));
  if (!(std::abs(det) > 1e-12 * scale * scale)) return false;
  inverse->m = {{{a.m[1][1] / det, -a.m[0][1] / det}, {-a.m[1][0] / det, a.m[0][0] / det}}};
  return true;
}

std::array<Complex, 2> Eigenvalues(const Matrix2 &a) {
  const Complex half = 0.5 * (a.m[0][0] + a.m[1][1]);
  const Complex root = std::sqrt(half * half - Determinant(a));
  return {half + root, half - root};
}

std::array<double, 2> HermitianPartEigenvalues(const Matrix2 &a) {
  // [[p, c], [conj c, q]] with p, q real.
  const double p = a.m[0][0].real();
  const double q = a.m[1][1].real();
  const Complex c = 0.5 * (a.m[0][1] + std::conj(a.m[1][0]));
  const double mid = 0.5 * (p + q);
  const double radius = std::hypot(0.5 * (p - q), std::abs(c));
  return {mid - radius, mid + radius};
}

Matrix2 SequenceFromDq(const Matrix2 &dq) {
  const Complex j{0.0, 1.0};
  const Complex dd = dq.m[0][0], dqe = dq.m[0][1], qd = dq.m[1][0], qq = dq.m[1][1];
  Matrix2 s;
  s.m[0][0] = 0.5 * (dd + qq + j * (qd - dqe));
  s.m[0][1] = 0.5 * (dd - qq + j * (qd + dqe));
  s.m[1][0] = 0.5 * (dd - qq - j * (qd + dqe));
  s.m[1][1] = 0.5 * (dd + qq - j * (qd - dqe));
  return s;
}

Matrix2 GridImpedanceDq(double r, double l, double omega1, double omega) {
  const Complex self{r, omega * l};
  Matrix2 z;
  z.m = {{{self, Complex(-omega1 * l, 0.0)}, {Complex(omega1 * l, 0.0), self}}};
  return z;
}

}  // namespace tarvelo::sim

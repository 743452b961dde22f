// The 2 x 2 complex matrices of an admittance scan: the dq frame, its
// sequence-frame form, the grid impedance in dq, and what the stability
// figures need of them (eigenvalues, inverse, Hermitian part).
#ifndef TARVELO_SIM_SCAN_ADMITTANCE_H
#define TARVELO_SIM_SCAN_ADMITTANCE_H

#include <array>
#include <complex>

namespace tarvelo::sim {

using Complex = std::complex<double>;

// [row][column]: dq frame rows and columns (d, q); sequence frame (p, n).
struct Matrix2 {
  std::array<std::array<Complex, 2>, 2> m{};
};

Matrix2 Multiply(const Matrix2 &a, const Matrix2 &b);
Complex Determinant(const Matrix2 &a);
// False when the matrix is singular to working precision.
bool Invert(const Matrix2 &a, Matrix2 *inverse);
std::array<Complex, 2> Eigenvalues(const Matrix2 &a);
// Eigenvalues of (A + A^H) / 2, real, smaller first.
std::array<double, 2> HermitianPartEigenvalues(const Matrix2 &a);

// The dq-frame matrix at the frame frequency f as the sequence frame sees it
// at f + f1: [[Ypp, Ypn], [Ynp, Ynn]], where Ypp links the positive-sequence
// current and voltage at f + f1 and Ypn couples in the voltage at the
// mirror frequency f + f1 - 2 f1 = f - f1 (a negative value there is a
// positive-sequence component at |f - f1|).
Matrix2 SequenceFromDq(const Matrix2 &dq);

// A grid of resistance r (ohm) and inductance l (H) per phase in the dq frame
// rotating at omega1 (rad/s), at the frame frequency omega (rad/s).
Matrix2 GridImpedanceDq(double r, double l, double omega1, double omega);

}  // namespace tarvelo::sim

#endif

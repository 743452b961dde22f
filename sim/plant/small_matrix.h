// Fixed-size dense matrices for the plant's exact discretisation. The
// circuit has three states per axis, augmented by its inputs, so nothing here
// needs to be faster than a few hundred flops.
#ifndef TARVELO_SIM_PLANT_SMALL_MATRIX_H
#define TARVELO_SIM_PLANT_SMALL_MATRIX_H

#include <array>
#include <cmath>
#include <cstddef>

namespace tarvelo::sim {

template <std::size_t N>
using Vector = std::array<double, N>;

template <std::size_t N>
using Matrix = std::array<std::array<double, N>, N>;

template <std::size_t N>
Matrix<N> Identity() {
  Matrix<N> m{};
  for (std::size_t i = 0; i < N; ++i) m[i][i] = 1.0;
  return m;
}

template <std::size_t N>
Matrix<N> Multiply(const Matrix<N> &a, const Matrix<N> &b) {
  Matrix<N> r{};
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t k = 0; k < N; ++k) {
      const double aik = a[i][k];
      if (aik == 0.0) continue;
      for (std::size_t j = 0; j < N; ++j) r[i][j] += aik * b[k][j];
    }
  }
  return r;
}

template <std::size_t N>
Vector<N> Multiply(const Matrix<N> &a, const Vector<N> &x) {
  Vector<N> r{};
  for (std::size_t i = 0; i < N; ++i) {
    double sum = 0.0;
    for (std::size_t j = 0; j < N; ++j) sum += a[i][j] * x[j];
    r[i] = sum;
  }
  return r;
}

template <std::size_t N>
double InfinityNorm(const Matrix<N> &a) {
  double norm = 0.0;
  for (const auto &row : a) {
    double sum = 0.0;
    for (double v : row) sum += std::fabs(v);
    if (sum > norm) norm = sum;
  }
  return norm;
}

// e^(a): scaling and squaring around a Taylor series. The scaled matrix has
// a norm below 1/2, where 20 terms leave an error far below double rounding.
template <std::size_t N>
Matrix<N> Exponential(const Matrix<N> &a) {
  int squarings = 0;
  double norm = InfinityNorm(a);
  while (norm > 0.5 && squarings < 60) {
    norm *= 0.5;
    ++squarings;
  }
  const double scale = std::ldexp(1.0, -squarings);
  Matrix<N> scaled{};
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j < N; ++j) scaled[i][j] = a[i][j] * scale;

  Matrix<N> result = Identity<N>();
  Matrix<N> term = Identity<N>();
  for (int k = 1; k <= 20; ++k) {
    term = Multiply(term, scaled);
    for (std::size_t i = 0; i < N; ++i)
      for (std::size_t j = 0; j < N; ++j) term[i][j] /= k;
    for (std::size_t i = 0; i < N; ++i)
      for (std::size_t j = 0; j < N; ++j) result[i][j] += term[i][j];
  }
  for (int s = 0; s < squarings; ++s) result = Multiply(result, result);
  return result;
}

}  // namespace tarvelo::sim

#endif

#include "dense_matrix.h"

#include <cmath>
#include <utility>

namespace tarvelo::sim {

DenseMatrix ZeroMatrix(std::size_t rows, std::size_t cols) {
  return {rows, cols, std::vector<double>(rows * cols, 0.0)};
}

DenseMatrix IdentityMatrix(std::size_t n) {
  DenseMatrix m = ZeroMatrix(n, n);
  for (std::size_t i = 0; i < n; ++i) m.At(i, i) = 1.0;
  return m;
}

DenseMatrix Multiply(const DenseMatrix &a, const DenseMatrix &b) {
  DenseMatrix r = ZeroMatrix(a.rows, b.cols);
  for (std::size_t i = 0; i < a.rows; ++i) {
    for (std::size_t k = 0; k < a.cols; ++k) {
      const double aik = a.At(i, k);
      if (aik == 0.0) continue;
      for (std::size_t j = 0; j < b.cols; ++j) r.At(i, j) += aik * b.At(k, j);
    }
  }
  return r;
}

bool SolveColumns(DenseMatrix a, DenseMatrix b, DenseMatrix *x) {
  const std::size_t n = a.rows;
  double largest = 0.0;
  for (double v : a.values) largest = std::fmax(largest, std::fabs(v));
  if (largest == 0.0) return false;
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < n; ++r)
      if (std::fabs(a.At(r, col)) > std::fabs(a.At(pivot, col))) pivot = r;
    // Relative to the whole matrix: the network mixes milliohm and megohm
    // branches, so a column's own scale says little.
    if (std::fabs(a.At(pivot, col)) <= 1e-14 * largest) return false;
    if (pivot != col) {
      for (std::size_t c = 0; c < n; ++c) std::swap(a.At(col, c), a.At(pivot, c));
      for (std::size_t c = 0; c < b.cols; ++c) std::swap(b.At(col, c), b.At(pivot, c));
    }
    for (std::size_t r = col + 1; r < n; ++r) {
      const double factor = a.At(r, col) / a.At(col, col);
      if (factor == 0.0) continue;
      for (std::size_t c = col; c < n; ++c) a.At(r, c) -= factor * a.At(col, c);
      for (std::size_t c = 0; c < b.cols; ++c) b.At(r, c) -= factor * b.At(col, c);
    }
  }
  *x = ZeroMatrix(n, b.cols);
  for (std::size_t c = 0; c < b.cols; ++c) {
    for (std::size_t i = n; i-- > 0;) {
      double sum = b.At(i, c);
      for (std::size_t k = i + 1; k < n; ++k) sum -= a.At(i, k) * x->At(k, c);
      x->At(i, c) = sum / a.At(i, i);
    }
  }
  return true;
}

DenseMatrix Exponential(const DenseMatrix &a) {
  const std::size_t n = a.rows;
  double norm = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) sum += std::fabs(a.At(i, j));
    norm = std::fmax(norm, sum);
  }
  int squarings = 0;
  while (norm > 0.5 && squarings < 200) {
    norm *= 0.5;
    ++squarings;
  }
  DenseMatrix scaled = a;
  const double scale = std::ldexp(1.0, -squarings);
  for (double &v : scaled.values) v *= scale;
  DenseMatrix result = IdentityMatrix(n);
  DenseMatrix term = IdentityMatrix(n);
  for (int k = 1; k <= 20; ++k) {
    term = Multiply(term, scaled);
    for (double &v : term.values) v /= k;
    for (std::size_t i = 0; i < result.values.size(); ++i) result.values[i] += term.values[i];
  }
  for (int s = 0; s < squarings; ++s) result = Multiply(result, result);
  return result;
}

}  // namespace tarvelo::sim

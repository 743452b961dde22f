// Dense matrices of a size known only at run time, for the medium-voltage
// network whose state count depends on the transformer and the fault
// locations a scenario names. Sums run in index order so that every build
// rounds alike.
#ifndef TARVELO_SIM_NETWORK_DENSE_MATRIX_H
#define TARVELO_SIM_NETWORK_DENSE_MATRIX_H

#include <cstddef>
#include <vector>

namespace tarvelo::sim {

struct DenseMatrix {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<double> values;  // row by row

  double &At(std::size_t r, std::size_t c) { return values[r * cols + c]; }
  double At(std::size_t r, std::size_t c) const { return values[r * cols + c]; }
};

DenseMatrix ZeroMatrix(std::size_t rows, std::size_t cols);
DenseMatrix IdentityMatrix(std::size_t n);
DenseMatrix Multiply(const DenseMatrix &a, const DenseMatrix &b);

// Solves a x = b for every column of b by Gaussian elimination with partial
// pivoting. False when a is singular (a pivot below `tiny` times the largest
// entry of its column at that stage); `x` is then left unspecified.
bool SolveColumns(DenseMatrix a, DenseMatrix b, DenseMatrix *x);

// e^(a) by scaling and squaring around a Taylor series.
DenseMatrix Exponential(const DenseMatrix &a);

}  // namespace tarvelo::sim

#endif

#include "switching_bridge.h"

#include <cmath>

#include "small_matrix.h"

namespace tarvelo::sim {
namespace {

// Beyond this |A s| the series needs many terms and loses digits to
// cancellation: the exponential takes over.
constexpr double kSeriesNormLimit = 2.0;

// G(s) dv by the exponential of [[A, B], [0, 0]] s, whose top right block
// is G(s).
void StepResponseByExponential(const ConverterInput &input, double sigma, const AlphaBeta &dv,
                               double out[6]) {
  Matrix<8> m{};
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) m[i][j] = input.a[i][j] * sigma;
    m[i][6] = input.b[i][0] * sigma;
    m[i][7] = input.b[i][1] * sigma;
  }
  const Matrix<8> e = Exponential(m);
  for (int i = 0; i < 6; ++i) out[i] = e[i][6] * dv.alpha + e[i][7] * dv.beta;
}

}  // namespace

ConverterInput ConverterInputOf(const AugmentedMatrix &continuous) {
  ConverterInput input;
  for (int i = 0; i < 6; ++i) {
    double row = 0.0;
    for (int j = 0; j < 6; ++j) {
      input.a[i][j] = continuous[i][j];
      row += std::fabs(continuous[i][j]);
    }
    input.b[i][0] = continuous[i][10];
    input.b[i][1] = continuous[i][11];
    if (row > input.norm) input.norm = row;
  }
  return input;
}

void AddStepResponse(const ConverterInput &input, double sigma, const AlphaBeta &dv,
                     double state[6]) {
  if (sigma <= 0.0) return;
  double sum[6];
  if (input.norm * sigma > kSeriesNormLimit) {
    StepResponseByExponential(input, sigma, dv, sum);
  } else {
    // G(s) dv = sum over k >= 1 of A^(k-1) s^k / k! B dv.
    double term[6];
    double largest = 0.0;
    for (int i = 0; i < 6; ++i) {
      term[i] = (input.b[i][0] * dv.alpha + input.b[i][1] * dv.beta) * sigma;
      sum[i] = term[i];
      largest = std::fmax(largest, std::fabs(term[i]));
    }
    for (int k = 2; k <= 40 && largest > 0.0; ++k) {
      double next[6];
      double size = 0.0;
      for (int i = 0; i < 6; ++i) {
        double v = 0.0;
        for (int j = 0; j < 6; ++j) v += input.a[i][j] * term[j];
        next[i] = v * sigma / k;
        size = std::fmax(size, std::fabs(next[i]));
      }
      for (int i = 0; i < 6; ++i) {
        term[i] = next[i];
        sum[i] += next[i];
      }
      if (size <= 1e-18 * largest) break;
    }
  }
  for (int i = 0; i < 6; ++i) state[i] += sum[i];
}

void AddSwitchingResponses(const ConverterInput &input, const SwitchingPlan &plan, double from,
                           double to, double dcVoltage, std::array<int, 3> *legs, int *next,
                           double state[6]) {
  const double half = 0.5 * dcVoltage;
  while (*next < plan.count && plan.instants[*next].offset < to) {
    const SwitchingInstant &s = plan.instants[*next];
    ++*next;
    if (s.offset < from) continue;
    const int before = (*legs)[s.phase];
    (*legs)[s.phase] = s.state;
    if (before == s.state) continue;
    Phases change{0.0, 0.0, 0.0};
    change[s.phase] = (s.state - before) * half;
    AddStepResponse(input, to - s.offset, ToAlphaBeta(change), state);
  }
}

}  // namespace tarvelo::sim

/*
 * Shared control building blocks: a PI step with a clamped error and an integrator bounded by the
 * output limits, a symmetric rate limiter, a first-order low-pass update, and the forward and
 * inverse Clarke and Park transforms. Each routine reads and writes a record its caller owns, so a
 * transform chain moves values by copying one stage's result into the next stage's input.
 * SetPiController writes the gains and limits RunPiController reads.
 */
#include "numeric/primitives.h"

namespace tarvelo {

void SetPiController(PiController &pi, double errorLimit, double kp, double ki,
                     double outputLimit) {
  pi.errorMax = errorLimit;
  pi.errorMin = -errorLimit;
  pi.kp = kp;
  pi.ki = ki;
  pi.outputMax = outputLimit;
  pi.outputMin = -outputLimit;
}

void RunPiController(PiController &pi) {
  pi.error = pi.reference - pi.feedback;
  if (pi.error > pi.errorMax) {
    pi.error = pi.errorMax;
  } else if (pi.error < pi.errorMin) {
    pi.error = pi.errorMin;
  }
  // With kp = 0.03 and ki = 0.001, an error of 100 gives a proportional term of 3 and adds 0.003
  // to the integrator per call.
  pi.proportional = pi.kp * pi.error;
  // The integral gain multiplies the proportional term, not the error.
  pi.integrator = pi.ki * pi.proportional + pi.integrator;
  // Bounding the integrator by the output limits keeps it from winding up while the output
  // saturates.
  if (pi.integrator > pi.outputMax) {
    pi.integrator = pi.outputMax;
  } else if (pi.integrator < pi.outputMin) {
    pi.integrator = pi.outputMin;
  }
  // unlimitedOutput keeps the sum before its clamp: proportional 8 and integrator 5 with a limit
  // of 10 give 13 there and 10 as output.
  pi.unlimitedOutput = pi.proportional + pi.integrator;
  pi.output = pi.unlimitedOutput;
  if (pi.output > pi.outputMax) {
    pi.output = pi.outputMax;
  } else if (pi.output < pi.outputMin) {
    pi.output = pi.outputMin;
  }
}

// Moves value toward target by at most step and lands on it exactly once within step: value 0,
// target 0.25, step 0.1 gives 0.1.
void RateLimit(double &value, double target, double step) {
  if (target >= value) {
    value = (target - value > step) ? value + step : target;
  } else {
    value = (value - target > step) ? value - step : target;
  }
}

// k is the fraction of the gap closed per call: 1 copies the input, 0 holds the state.
void LowPass(double &state, double input, double k) { state = (input - state) * k + state; }

void ForwardClarke(ClarkeStage &stage) {
  const double a = stage.abc[0];
  const double b = stage.abc[1];
  const double c = stage.abc[2];
  // Balanced input a = 1, b = c = -0.5 gives alpha ≈ 1.2247 and beta = 0 and zero = 0.
  stage.alphaBetaZero[0] = (a - (b + c) * 0.5) * CLARKE_ALPHA_GAIN;
  stage.alphaBetaZero[1] = (b - c) * CLARKE_BETA_GAIN;
  stage.alphaBetaZero[2] = (a + b + c) * CLARKE_ZERO_GAIN;
}

void ForwardPark(ParkStage &stage) {
  const double s = stage.sinAngle;
  const double c = stage.cosAngle;
  const double alpha = stage.alphaBetaZero[0];
  const double beta = stage.alphaBetaZero[1];
  // d takes the sine on alpha: at s = 1, c = 0 it gives d = alpha and q = beta.
  stage.dqZero[0] = s * alpha - c * beta;
  stage.dqZero[1] = c * alpha + s * beta;
  stage.dqZero[2] = stage.alphaBetaZero[2];
}

void InversePark(InverseParkStage &stage) {
  const double s = stage.sinAngle;
  const double c = stage.cosAngle;
  const double d = stage.dqZero[0];
  const double q = stage.dqZero[1];
  // Undoes ForwardPark for the same sine and cosine: d and q return alpha, because s^2 + c^2 = 1.
  stage.alphaBetaZero[0] = s * d + c * q;
  stage.alphaBetaZero[1] = s * q - c * d;
  stage.alphaBetaZero[2] = stage.dqZero[2];
}

void InverseClarke(InverseClarkeStage &stage) {
  const double alpha = stage.alphaBetaZero[0];
  const double beta = stage.alphaBetaZero[1];
  // The zero-sequence share passes through single precision.
  const double h = RoundToSingle(stage.alphaBetaZero[2] * CLARKE_ZERO_GAIN);
  // Reverses the Clarke example: alpha ≈ 1.2247 with beta and zero at 0 gives a ≈ 1 and b = c ≈
  // -0.5.
  stage.abc[0] = alpha * CLARKE_ALPHA_GAIN + h;
  stage.abc[1] = alpha * INVERSE_CLARKE_SIDE_GAIN + beta * CLARKE_BETA_GAIN + h;
  stage.abc[2] = alpha * INVERSE_CLARKE_SIDE_GAIN - beta * CLARKE_BETA_GAIN + h;
}

}  // namespace tarvelo

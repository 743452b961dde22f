// Building blocks of every control loop: a PI controller, a rate limiter, a
// first-order low-pass step and the power-invariant frame transforms. None of
// them knows a sample time: gains, steps and factors are per call of the task
// that owns the record.
#ifndef TARVELO_NUMERIC_PRIMITIVES_H
#define TARVELO_NUMERIC_PRIMITIVES_H

namespace tarvelo {

struct PiController {
  double reference;
  double feedback;
  double error;  // reference - feedback, after its clamp
  double errorMax;
  double errorMin;
  double kp;
  double ki;  // applied to the proportional term
  double proportional;
  double integrator;  // bounded by the output limits (anti-windup)
  double unlimitedOutput;
  double outputMax;
  double outputMin;
  double output;
};

// Literal factors of the transforms, as written (not computed square roots).
inline constexpr double CLARKE_ALPHA_GAIN = 0.816496580927726;
inline constexpr double CLARKE_BETA_GAIN = 0.707106781186548;
inline constexpr double CLARKE_ZERO_GAIN = 0.577350269189626;
inline constexpr double INVERSE_CLARKE_SIDE_GAIN = -0.408248290463863;
// 1/sqrt(3) held in single precision: scales line-voltage terms to phase scale.
inline constexpr double INV_SQRT3_SINGLE = 0.5773502588272095;

// Each stage keeps a copy of its input beside its result, so every
// intermediate value of a transform chain can be inspected in its block.
struct ClarkeStage {
  double abc[3];
  double alphaBetaZero[3];
};

struct ParkStage {
  double alphaBetaZero[3];
  double sinAngle;
  double cosAngle;
  double dqZero[3];
};

struct InverseParkStage {
  double alphaBetaZero[3];  // result
  double sinAngle;
  double cosAngle;
  double dqZero[3];  // input
};

struct InverseClarkeStage {
  double abc[3];            // result
  double alphaBetaZero[3];  // input
};

void RunPiController(PiController &pi);
// Gains and symmetric limits: the error within plus or minus errorLimit, the
// output within plus or minus outputLimit.
void SetPiController(PiController &pi, double errorLimit, double kp, double ki, double outputLimit);
void RateLimit(double &value, double target, double step);
void LowPass(double &state, double input, double k);
void ForwardClarke(ClarkeStage &stage);
void ForwardPark(ParkStage &stage);
void InversePark(InverseParkStage &stage);
void InverseClarke(InverseClarkeStage &stage);

// Rounds to IEEE single precision and widens back: the controller holds a
// few intermediate results in float.
inline double RoundToSingle(double value) { return static_cast<double>(static_cast<float>(value)); }

}  // namespace tarvelo

#endif

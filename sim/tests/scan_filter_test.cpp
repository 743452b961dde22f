// The admittance scan on the plant alone: a stand-in for the controller
// closes the breaker and holds the bridge at zero volts (the three
// references equal, all common mode), so the point of connection sees the
// filter: the capacitor with its damping resistor in parallel with the
// filter inductor. The scan must give that network's admittance.
#include <gtest/gtest.h>

#include <cmath>

#include "scan/admittance.h"
#include "scan/grid_stability.h"
#include "scan/scan_plan.h"
#include "scan/scan_run.h"

namespace tarvelo::sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegrees = 57.29577951308232;

int32_t HoldInit(HostInstance **instance, int32_t, int32_t, int32_t, const double *, const double *,
                 const double *, int32_t, const uint32_t *, double, double) {
  *instance = nullptr;
  return 0;
}

int32_t HoldStep(HostInstance *, int32_t, const double *, double *out, int32_t, uint32_t *,
                 double) {
  for (int k = 0; k < 3; ++k) out[k] = 0.5;  // no line-to-line voltage, not blocked
  out[3] = 1.0;                              // breaker closed
  return 0;
}

int32_t HoldTerminate(HostInstance *) { return 0; }

// Per-phase admittance of the filter seen from the point of connection.
Complex FilterAdmittance(const NetworkElements &e, double omega) {
  const Complex s{0.0, omega};
  return 1.0 / (e.dampingResistance + 1.0 / (s * e.capacitance)) +
         1.0 / (e.filterResistance + s * e.filterInductance);
}

void ExpectClose(Complex measured, Complex expected, double hz, const char *name) {
  EXPECT_NEAR(std::abs(measured) / std::abs(expected), 1.0, 0.005) << name << " at " << hz << " Hz";
  EXPECT_NEAR(std::arg(measured / expected) * kDegrees, 0.0, 0.5) << name << " at " << hz << " Hz";
}

TEST(ScanFilter, EqualsTheFilterNetworkOverTheRange) {
  Scenario scenario;
  scenario.name = "filter";
  scenario.duration = 1.0;
  ScanSettings settings;
  settings.at = 0.5;
  settings.jobs = 4;
  std::string error;
  ASSERT_TRUE(PlanScanFrequencies(1.0, 5000.0, 14, &settings.frequencies, &error)) << error;
  ScanResult scan;
  ASSERT_TRUE(
      RunAdmittanceScan(scenario, {HoldInit, HoldStep, HoldTerminate}, settings, &scan, &error))
      << error;
  ASSERT_EQ(scan.points.size(), settings.frequencies.size());
  const NetworkElements e = DeriveNetworkElements(scenario.plant);
  const double omega1 = kTwoPi * scan.operatingPoint.gridFrequency;
  for (const ScanPoint &p : scan.points) {
    ASSERT_TRUE(p.assessable) << p.hz << " Hz: " << p.note;
    const double omega = kTwoPi * p.hz;
    const Complex g = FilterAdmittance(e, omega + omega1);
    const Complex mirror = FilterAdmittance(e, omega - omega1);
    const Matrix2 s = SequenceFromDq(p.dq);
    ExpectClose(s.m[0][0], g, p.hz, "Ypp");
    ExpectClose(s.m[1][1], mirror, p.hz, "Ynn");
    // A symmetric network couples no frequencies.
    EXPECT_LT(std::abs(s.m[0][1]), 0.005 * std::abs(g)) << p.hz;
    EXPECT_LT(std::abs(s.m[1][0]), 0.005 * std::abs(g)) << p.hz;
    ExpectClose(p.dq.m[0][0], 0.5 * (g + mirror), p.hz, "Ydd");
    ExpectClose(p.dq.m[1][1], 0.5 * (g + mirror), p.hz, "Yqq");
    // The filter is passive.
    EXPECT_GT(HermitianPartEigenvalues(p.dq)[0], 0.0) << p.hz;
  }
}

TEST(ScanPlan, FrequenciesFitTheirWindows) {
  std::vector<ScanFrequency> plan;
  std::string error;
  ASSERT_TRUE(PlanScanFrequencies(1.0, 5000.0, 200, &plan, &error)) << error;
  ASSERT_GT(plan.size(), 150u);
  EXPECT_NEAR(plan.front().hz, 1.0, 0.04);
  EXPECT_NEAR(plan.back().hz, 5000.0, 5000.0 / kScanMinCycles);
  for (std::size_t k = 0; k < plan.size(); ++k) {
    const double window = static_cast<double>(plan[k].windowSteps) * kControllerStep;
    const double cycles = plan[k].hz * window;
    EXPECT_NEAR(cycles, std::round(cycles), 1e-6) << plan[k].hz;
    EXPECT_GE(cycles, kScanMinCycles - 1.0) << plan[k].hz;
    EXPECT_EQ(plan[k].windowSteps % 1200, 0) << plan[k].hz;
    if (k > 0) {
      EXPECT_GT(plan[k].hz, plan[k - 1].hz);
    }
  }
}

TEST(ScanPlan, RejectsRangesItCannotMeasure) {
  struct Case {
    double from, to;
    int points;
  };
  for (const Case &c : {Case{0.0, 100.0, 10}, Case{100.0, 10.0, 10}, Case{1.0, 9000.0, 10},
                        Case{1.0, 100.0, 1}, Case{1.0, 100.0, 0}}) {
    std::vector<ScanFrequency> plan;
    std::string error;
    EXPECT_FALSE(PlanScanFrequencies(c.from, c.to, c.points, &plan, &error))
        << c.from << " " << c.to << " " << c.points;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace tarvelo::sim

// Every instant is step index x 50 us: an event written at a step's time
// acts from that step, however many steps came before.
#include "plant/step_time.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/quantity.h"
#include "plant/grid_events.h"
#include "plant/plant.h"

namespace tarvelo::sim {
namespace {

constexpr double kStep = 50e-6;  // s

double Seconds(const char *text) {
  double value = 0.0;
  std::string error;
  EXPECT_TRUE(ParseQuantity(text, Dimension::TIME, &value, &error)) << text << ": " << error;
  return value;
}

bool Sagged(const std::vector<GridEvent> &events, double time) {
  return std::abs(EvaluateGrid(events, 50.0, time).phasors[0]) < 0.75;
}

TEST(StepTime, PlantClockAfter180000StepsReadsNineSecondsAndTheSagActsOnItsStep) {
  Plant plant;
  GridEvent sag;
  sag.start = Seconds("9 s");
  sag.duration = Seconds("150 ms");
  sag.magnitude = 0.5;
  InitPlant(&plant, PlantParameters{}, {sag});
  const PlantCommand idle{{0.0, 0.0, 0.0}, false};
  const double healthyPeak = 690.0 * std::sqrt(2.0 / 3.0);
  auto sourcePeak = [&] {
    const PlantSignals m = MeasurePlant(plant);
    const double a = m.sourceVoltage[0], b = m.sourceVoltage[1], c = m.sourceVoltage[2];
    // Peak of a balanced set from its three instantaneous values.
    return std::sqrt((a * a + b * b + c * c) * 2.0 / 3.0);
  };
  for (long n = 0; n < 180000 - 1; ++n) AdvancePlant(&plant, idle, kStep);
  EXPECT_NEAR(sourcePeak(), healthyPeak, 1e-9 * healthyPeak) << "step 179999 is before the sag";
  AdvancePlant(&plant, idle, kStep);
  // A running sum of the steps reads 8.999999999985695 here.
  EXPECT_EQ(plant.state.time, 9.0);
  EXPECT_NEAR(sourcePeak(), 0.5 * healthyPeak, 1e-9 * healthyPeak) << "step 180000 is in the sag";
  for (long n = 0; n < 2999; ++n) AdvancePlant(&plant, idle, kStep);
  EXPECT_NEAR(sourcePeak(), 0.5 * healthyPeak, 1e-9 * healthyPeak)
      << "step 182999 is the sag's last";
  AdvancePlant(&plant, idle, kStep);
  EXPECT_EQ(plant.state.time, 9.15);
  EXPECT_NEAR(sourcePeak(), healthyPeak, 1e-9 * healthyPeak) << "step 183000 is after the sag";
}

TEST(StepTime, EventsWrittenAtStepTimesStartAndEndOnTheirSteps) {
  const char *starts[] = {"0.00015 s", "150 us", "0.3 ms",    "3.5 s",
                          "9 s",       "9.15 s", "1.23455 s", "119.99995 s"};
  const char *durations[] = {"50 us", "0.3 ms", "150 ms", "0.1 s", "2.35 s", "1.00005 s"};
  for (const char *startText : starts) {
    for (const char *durationText : durations) {
      GridEvent sag;
      sag.start = Seconds(startText);
      sag.duration = Seconds(durationText);
      sag.magnitude = 0.5;
      const std::vector<GridEvent> events{sag};
      const long first = std::lround(sag.start / kStep);
      const long after = first + std::lround(sag.duration / kStep);
      const std::string what = std::string(startText) + " + " + durationText;
      EXPECT_FALSE(Sagged(events, TimeAfterSteps(first - 1, kStep))) << what;
      EXPECT_TRUE(Sagged(events, TimeAfterSteps(first, kStep))) << what;
      EXPECT_TRUE(Sagged(events, TimeAfterSteps(after - 1, kStep))) << what;
      EXPECT_FALSE(Sagged(events, TimeAfterSteps(after, kStep))) << what;
      // The grid is evaluated again exactly where the event starts and ends.
      EXPECT_EQ(GridConditionHoldsUntil(events, TimeAfterSteps(first - 1, kStep)) <=
                    TimeAfterSteps(first, kStep),
                true)
          << what;
    }
  }
}

TEST(StepTime, TimesWithAPrefixReadAsTheDecimalRoundedOnce) {
  // 0.45 x 1e-3 is one unit in the last place above 0.00045: a command at
  // "0.45 ms" would act one step late.
  struct Case {
    const char *text;
    long step;
  };
  const Case cases[] = {{"0.45 ms", 9},   {"0.65 ms", 13},         {"1.05 ms", 21},
                        {"150 us", 3},    {"450000 ns", 9},        {"4.5e-1 ms", 9},
                        {"0.45e3 us", 9}, {"1.23455e3 ms", 24691}, {"0.00045 s", 9},
                        {"0.00045", 9}};
  for (const Case &c : cases) EXPECT_EQ(Seconds(c.text), TimeAfterSteps(c.step, kStep)) << c.text;
}

TEST(StepTime, InstantsAreTheDecimalTimesRoundedOnce) {
  // n x 50e-6 misses these by one unit in the last place; n / 20000 does not.
  EXPECT_EQ(TimeAfterSteps(3, kStep), 0.00015);
  EXPECT_EQ(TimeAfterSteps(180000, kStep), 9.0);
  EXPECT_EQ(TimeAfterSteps(24691, kStep), 1.23455);
  for (long n = 0; n < 2400000; n += 7919) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld.%05ld", n / 20000, (n % 20000) * 5);
    EXPECT_EQ(TimeAfterSteps(n, kStep), std::strtod(text, nullptr)) << text;
  }
  // A step that does not divide a second is multiplied out.
  EXPECT_EQ(TimeAfterSteps(4, 0.3e-3), 4 * 0.3e-3);
}

}  // namespace
}  // namespace tarvelo::sim

// What the record's columns say they are: the breaker current is what the
// grid impedance and the fault branch take, the grid impedance current is
// there with the breaker open too, the fault bits are decoded by name, held
// outputs say so, and every column has a legend label with its unit.
#include "record/record_columns.h"

#include <gtest/gtest.h>

#include <cmath>

#include "plant/plant.h"
#include "run/plots.h"

namespace tarvelo::sim {
namespace {

constexpr double kStep = 50e-6;

// A bridge producing the grid's own voltage, so that the breaker carries
// little current before the fault.
PlantCommand Command(const Plant &plant, bool breaker) {
  PlantCommand c;
  c.breakerClosed = breaker;
  const double peak = 690.0 * std::sqrt(2.0 / 3.0);
  for (int k = 0; k < 3; ++k) {
    c.modulation[k] = peak / (0.5 * plant.state.dcVoltage) *
                      std::cos(plant.state.angle + 0.5 * 6.283185307179586 * 50.0 * kStep -
                               2.0943951023931953 * k);
  }
  return c;
}

TEST(RecordColumns, BreakerCurrentIsGridImpedanceAndFaultCurrent) {
  GridEvent fault;
  fault.kind = GridEventKind::FAULT;
  fault.start = 0.1;
  fault.duration = 0.2;
  fault.resistance = 0.05;
  for (bool breaker : {true, false}) {
    SCOPED_TRACE(breaker);
    Plant plant;
    InitPlant(&plant, PlantParameters{}, {fault});
    double largestFault = 0.0;
    for (int n = 0; n < 4000; ++n) {
      AdvancePlant(&plant, Command(plant, breaker), kStep);
      const PlantSignals s = MeasurePlant(plant);
      for (int k = 0; k < 3; ++k) {
        largestFault = std::max(largestFault, std::fabs(s.faultCurrent[k]));
        if (breaker) {
          EXPECT_NEAR(s.breakerCurrent[k], s.gridImpedanceCurrent[k] + s.faultCurrent[k], 1e-9);
        } else {
          EXPECT_EQ(s.breakerCurrent[k], 0.0);
        }
      }
      // With the breaker open the grid alone feeds the fault.
      if (!breaker && plant.state.time > 0.15 && plant.state.time < 0.3) {
        EXPECT_NEAR(s.gridImpedanceCurrent[0] + s.faultCurrent[0], 0.0, 1e-6 * largestFault);
      }
    }
    EXPECT_GT(largestFault, 1000.0);
  }
}

TEST(RecordColumns, FaultBitsHeldOutputsLabelsAndNames) {
  StepRecord r;
  r.outputs[7] = 16 + 32;
  EXPECT_EQ(FindRecordColumn("fault_under_voltage")->value(r), 1.0);
  EXPECT_EQ(FindRecordColumn("fault_over_frequency")->value(r), 1.0);
  EXPECT_EQ(FindRecordColumn("fault_over_voltage")->value(r), 0.0);
  EXPECT_EQ(FindRecordColumn("fault_under_frequency")->value(r), 0.0);
  EXPECT_TRUE(FindRecordColumn("fault_under_voltage")->digital);

  // The current once called grid_current is named for where it flows.
  EXPECT_EQ(FindRecordColumn("grid_current_a"), nullptr);
  ASSERT_NE(FindRecordColumn("grid_impedance_current_a"), nullptr);
  ASSERT_NE(FindRecordColumn("breaker_current_a"), nullptr);

  for (const char *held : {"out_neg_seq_current_ref", "out_fault_reactive_ref"}) {
    EXPECT_NE(FindRecordColumn(held)->description.find("held at its last ride-through value"),
              std::string::npos)
        << held;
  }
  // Labels: short, with the unit and the current's base.
  EXPECT_EQ(FindRecordColumn("converter_current_b")->label, "filter inductor current b [A]");
  EXPECT_EQ(FindRecordColumn("out_reactive_current_ref")->label,
            "out 9: q-axis current reference [A dq]");
  EXPECT_EQ(
      FindRecordColumn("poc_reactive_current")->label,
      "positive-sequence reactive current through the breaker at the point of connection [pu]");
  EXPECT_EQ(FindRecordColumn("bridge_blocked")->label, "bridge pulses blocked");
  for (const auto &column : RecordCatalogue()) EXPECT_FALSE(column.label.empty()) << column.name;
}

TEST(PlotWindows, ShortAndLongDisturbancesAndTheTrip) {
  RunSummary summary;
  DisturbanceFigures sag;
  sag.start = 9.0;
  sag.end = 9.15;
  DisturbanceFigures ramp;
  ramp.start = 6.5;
  ramp.end = 9.25;
  summary.disturbances = {sag, ramp};
  summary.firstFaultTime = 6.855;
  const auto windows = DisturbanceWindows(summary);
  ASSERT_EQ(windows.size(), 4u);
  EXPECT_EQ(windows[0].name, "event1");
  EXPECT_EQ(windows[1].name, "event2_start");
  EXPECT_EQ(windows[2].name, "event2_end");
  EXPECT_EQ(windows[3].name, "trip");
  EXPECT_NEAR(windows[3].start, 6.755, 1e-12);
  EXPECT_NEAR(windows[3].end, 7.005, 1e-12);
}

}  // namespace
}  // namespace tarvelo::sim

// The plot script draws the rows of every signal the catalogue has, handed
// over by the plotter: a made run with a frequency ramp, a trip and its
// flags must give the overview and the zooms, with the legend labels
// written beside them. Skipped where
// Debian's matplotlib is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run/plots.h"

namespace tarvelo::sim {
namespace {

bool HasMatplotlib() {
  return std::system(
             (std::string(kPlotPython) + " -c 'import matplotlib, numpy' 2>/dev/null").c_str()) ==
         0;
}

TEST(PlotScript, DrawsEveryCatalogueSignalWithLabels) {
  if (!HasMatplotlib()) GTEST_SKIP() << "no python3-matplotlib";
  const auto folder =
      std::filesystem::temp_directory_path() / ("tarvelo_plot_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::string error;
  Scenario scenario;
  scenario.duration = 0.4;
  scenario.record.interval = 200e-6;
  Plotter plotter;
  ASSERT_TRUE(StartPlotter(&plotter, folder.string(), scenario, &error)) << error;
  StepRecord r;
  for (long n = 0; n < 8000; ++n) {  // 0.4 s
    r.time = n * 50e-6;
    const double angle = 2.0 * 3.141592653589793 * 50.0 * r.time;
    for (int k = 0; k < 3; ++k) {
      r.plant.gridVoltage[k] = 563.0 * std::cos(angle - 2.0943951023931953 * k);
      r.plant.breakerCurrent[k] = 2000.0 * std::cos(angle - 2.0943951023931953 * k - 0.3);
    }
    r.plant.frequency = 50.0 + (r.time > 0.1 ? 5.0 * (r.time - 0.1) : 0.0);
    r.plant.breakerClosed = r.time > 0.05 && r.time < 0.3;
    r.outputs[6] = r.time > 0.15 && r.time < 0.2 ? 1.0 : 0.0;
    r.outputs[7] = r.time >= 0.3 ? 32.0 : 0.0;
    r.outputs[10] = r.time >= 0.3 ? 1.0 : 0.0;
    r.poc.voltagePosPu = 1.0;
    r.poc.frequency = r.plant.frequency;
    RecordPlotStep(&plotter, r);
  }
  // The rows reach the script in binary: no record file is read.
  EXPECT_EQ(plotter.rows.size(), 2000u * SelectColumns({}).size());
  ASSERT_TRUE(FinishPlots(&plotter, folder.string(), {{"trip", 0.25, 0.35}}, &error)) << error;
  for (const char *png : {"overview.png", "zoom_connection.png", "zoom_trip.png"}) {
    EXPECT_GT(std::filesystem::file_size(folder / png), 10000u) << png;
  }
  std::ifstream labels(folder / "signals.tsv");
  std::stringstream text;
  text << labels.rdbuf();
  EXPECT_NE(text.str().find("fault_over_frequency\t1\tOVER_FREQUENCY_FAULT in the fault word"),
            std::string::npos);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace tarvelo::sim

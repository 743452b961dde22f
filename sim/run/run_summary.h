// Measured facts of one run: sequence times, power tracking, behaviour in
// each grid disturbance, trips, peaks. Computed from the steps after the run.
#ifndef TARVELO_SIM_RUN_RUN_SUMMARY_H
#define TARVELO_SIM_RUN_RUN_SUMMARY_H

#include <string>
#include <vector>

#include "run/step_record.h"
#include "scenario/scenario.h"

namespace tarvelo::sim {

inline constexpr double kNotSeen = -1.0;  // an instant that never came

struct DisturbanceFigures {
  std::string label;
  double start = 0.0;                   // s
  double end = 0.0;                     // s
  double min_voltage_pu = 0.0;          // OutputVector 8 over the disturbance
  double max_voltage_pu = 0.0;
  bool ride_through_seen = false;       // OutputVector 6 raised during it
  bool expects_ride_through = false;    // deep or high enough that ride-through must act
  bool settled_window = false;          // long enough for the figures below
  double ride_through_share = 0.0;      // of the settled window in ride-through, connected, modulating
  // The figures below are over the ride-through steps of the settled window;
  // the pre-fault reference is taken before the chain of touching events
  // this one belongs to.
  double reactive_ref = 0.0;            // A, mean OutputVector 9, settled window
  double reactive_law = 0.0;            // A, mean of the law at the measured voltage
  double reactive_ref_error = 0.0;      // relative to the law
  double reactive_power = 0.0;          // kvar, mean at the point of connection
  double reactive_power_implied = 0.0;  // kvar, from the reference current, capacitor included
  double reactive_power_error = 0.0;    // relative
  bool reactive_power_comparable = false;  // mean voltage_pu at least 0.1
  double pre_active_power = 0.0;        // kW, mean over 100 ms before the chain's start
  bool ends_chain = false;              // last of its chain: recovery measured from its end
  double recovery_time = kNotSeen;      // s after the end until P stays within the band
  double peak_converter_current = 0.0;  // A
};

struct RunSummary {
  std::string scenario;
  double duration = 0.0;                // s
  double run_command_time = kNotSeen;   // s
  double modulation_start = kNotSeen;   // s, voltage control starts (state 6)
  double connect_time = kNotSeen;       // s, connect command raised (synchronism confirmed 3 slow ticks before)
  double running_time = kNotSeen;       // s, inferred state 8
  double sync_duration = kNotSeen;      // s, from modulation start to the connect command
  double connection_mismatch = 0.0;     // RMS |v_converter - v_grid| over 100 ms before connection, pu
  bool oscillating_at_connection = false;
  double connection_peak_current = 0.0;  // A, grid current in the 100 ms after closing

  bool steady_window_valid = false;
  double steady_from = 0.0, steady_to = 0.0;  // s
  double active_power_command = 0.0;    // kW
  double active_power = 0.0;            // kW, mean
  double active_power_error = 0.0;      // relative to the command (to rated power at 0)
  double reactive_power_command = 0.0;  // kvar
  double reactive_power = 0.0;          // kvar, mean
  double reactive_power_error = 0.0;    // relative
  bool reactive_power_comparable = false;  // mean voltage_pu at least 0.1 to rated power

  std::vector<DisturbanceFigures> disturbances;
  double recovery_band = 0.05;          // relative, used for recovery_time

  double first_fault_time = kNotSeen;   // s, any_fault raised
  int fault_word = 0;                   // OutputVector 7 at that moment
  double voltage_pu_at_fault = 0.0;     // OutputVector 8 at that moment
  double blocked_while_connected = 0.0; // s, bridge blocked with the connect command raised
  double peak_converter_current = 0.0;  // A
  double peak_grid_current = 0.0;       // A
  double peak_modulation = 0.0;         // largest |reference|
  double clipping_fraction = 0.0;       // of running steps with a reference at +-1
  int final_state = 0;
  bool final_breaker_closed = false;
};

// Collects the few values per step the summary needs.
struct SummaryCollector {
  struct Sample {
    double time, active_power, reactive_power, voltage_ll, mismatch, voltage_pu, reactive_ref;
    double peak_converter_current, peak_grid_current, peak_modulation;
    signed char state, connect, blocked, ride_through, fault, breaker;
    bool run;
    int fault_word;
  };
  std::vector<Sample> samples;
  double omega_c = 0.0;  // S, filter capacitor admittance at the nominal frequency
  double rated_power = 1.725e6;
  double nominal_phase_peak = 563.4;
};

void StartSummary(SummaryCollector *collector, const Scenario &scenario);
void CollectStep(SummaryCollector *collector, const StepRecord &record);
RunSummary Summarise(const SummaryCollector &collector, const Scenario &scenario);

std::string FormatSummary(const RunSummary &summary);

}  // namespace tarvelo::sim

#endif

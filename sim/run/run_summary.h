// Measured facts of one run: sequence times, power tracking, behaviour in
// each grid disturbance, trips, peaks. Computed from the steps after the run.
//
// Two current bases appear and are never mixed: the controller's references
// and feedbacks are power-invariant dq amperes on a 2500 A base ("A dq"); the
// plant's currents are phase-peak amperes ("A peak"), whose rated value is
// 2041 A. Both bases are 1 pu of rated current, so the meter's per-unit
// currents compare with dq amperes / 2500.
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
  bool frequency_event = false;         // a frequency step or ramp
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
  double peak_converter_current = 0.0;  // A peak

  // Measured at the point of connection (plant/poc_meter.h), on every step
  // of the event before a protection trip, whatever the controller's flags.
  double min_voltage_pos_pu = 0.0;      // positive-sequence voltage
  double max_voltage_pos_pu = 0.0;
  double min_frequency = 0.0;           // Hz
  double max_frequency = 0.0;
  // A trip inside the event splits it: the figures above are before the
  // trip, these after it (the bridge blocked by protection, not the event).
  double trip_time = kNotSeen;          // s
  bool tripped_before = false;          // the protection had tripped before the event began
  double after_trip_min_voltage_pu = 0.0;  // OutputVector 8
  double after_trip_max_voltage_pu = 0.0;
  // Reactive current at the point of connection against the law, over the
  // settled window (all steps). The grid codes' additional reactive current:
  // change from before the chain, pu of rated current, delivered positive.
  // Where the mean positive-sequence voltage is below 0.05 pu its angle says
  // nothing; the current's magnitude is then held against the law's.
  bool reactive_current_measured = false;
  bool reactive_by_magnitude = false;
  double reactive_current_pre_pu = 0.0;     // mean over 100 ms before the chain
  double reactive_current_pu = 0.0;         // mean over the settled window
  double reactive_step_pu = 0.0;            // measured change (or magnitude)
  double reactive_law_step_pu = 0.0;        // the law's change (or magnitude)
  double reactive_rise_time = kNotSeen;     // s from the start to 90 % of the measured step
  double reactive_settling_time = kNotSeen; // s from the start until within the band to the window's end
  double active_power_recovery_90 = kNotSeen;  // s after the chain's end until P reaches 90 % of that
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
  double connection_peak_current = 0.0;  // A peak, breaker current in the 100 ms after closing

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
  double first_blocked_while_connected = kNotSeen;  // s
  double blocked_while_connected = 0.0; // s, bridge blocked with the connect command raised
  double peak_converter_current = 0.0;  // A peak, filter inductor
  double peak_grid_current = 0.0;       // A peak, grid impedance
  double peak_breaker_current = 0.0;    // A peak
  double rated_current_peak = 2041.2;   // A peak, 1 pu
  // The controller's current frame against the grid source (frame_observer.h):
  // its largest departure from the first reading, rad. Half a turn is a
  // pole slip.
  long frame_readings = 0;
  double frame_max_deviation = 0.0;     // rad
  double frame_deviation_time = kNotSeen;  // s, where it was largest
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
    // The meter at the point of connection, and the breaker current, in
    // single precision: the samples of a run are read more than once and
    // their size is most of the summary's time.
    float voltage_pos_pu, current_pos_pu, reactive_current_pu, frequency;
    float peak_breaker_current;  // A
    float frame_offset;          // rad, valid where frame_observed
    bool frame_observed;
    signed char state, connect, blocked, ride_through, fault, breaker;
    bool run;
    int fault_word;
  };
  std::vector<Sample> samples;
  double omega_c = 0.0;  // S, filter capacitor admittance at the nominal frequency
  double rated_power = 1.725e6;
  double nominal_phase_peak = 563.4;
  double rated_current_peak = 2041.2;  // A
};

void StartSummary(SummaryCollector *collector, const Scenario &scenario);
void CollectStep(SummaryCollector *collector, const StepRecord &record);
RunSummary Summarise(const SummaryCollector &collector, const Scenario &scenario);

std::string FormatSummary(const RunSummary &summary);

}  // namespace tarvelo::sim

#endif

// Names under which the controller benchmarks are registered; the summary
// looks them up.
#ifndef TARVELO_BENCH_BENCH_NAMES_H
#define TARVELO_BENCH_BENCH_NAMES_H

namespace tarvelo::bench {

inline constexpr char kStepNoTask[] = "Step/no_task";
inline constexpr char kFastTask[] = "Task/fast";
inline constexpr char kPowerTask[] = "Task/power";
inline constexpr char kSlowTask[] = "Task/slow";
inline constexpr char kSettingsTask[] = "Task/settings";
inline constexpr char kScaleInputs[] = "Step/scale_inputs";
inline constexpr char kStepSteadyState[] = "Step/steady_state";
inline constexpr char kStepTraced[] = "Step/traced";
inline constexpr char kSecondUntraced[] = "Second/untraced";
inline constexpr char kSecondTraced[] = "Second/traced";
inline constexpr char kInitTerminate[] = "Init+Terminate";
inline constexpr char kFloorArithmetic[] = "Floor/fast_task_arithmetic";
inline constexpr char kFloorSinCos[] = "Floor/sin+cos";
inline constexpr char kLibrarySinCos[] = "Floor/library_Sine+Cosine";
inline constexpr char kFloorMapping[] = "Floor/input+output_mapping";
inline constexpr char kSimWithoutRecord[] = "Simulator/default/no_record";
inline constexpr char kSimWithoutRecordOneSubstep[] = "Simulator/default/no_record/1_substep";
inline constexpr char kSimWithRecord[] = "Simulator/default/csv_record";
inline constexpr char kSimWithoutRecordSwitching[] = "Simulator/default/no_record/switching";
// Counter of the simulator benchmarks: simulated seconds per iteration.
inline constexpr char kSimulatedSecondsCounter[] = "simulated_s";

}  // namespace tarvelo::bench

#endif

// The step of one controller instance and its fixed-phase tasks.
#ifndef TARVELO_FRAME_SCHEDULER_H
#define TARVELO_FRAME_SCHEDULER_H

#include <cstdint>

namespace tarvelo {

struct ConverterController;
struct ProcessWideValues;

// The step in its 6-, 20-, 200- and 10000-step cycles on which each task runs.
inline constexpr int32_t FAST_TASK_PHASE = 3;
inline constexpr int32_t POWER_TASK_PHASE = 10;
inline constexpr int32_t SLOW_TASK_PHASE = 100;
inline constexpr int32_t SETTINGS_TASK_PHASE = 5000;

// One step with the library's record of shared values.
int32_t StepController(ConverterController &controller, const double *inputs, double *outputs,
                       int32_t storageFlag, uint32_t *storage);
// The same step with a record of the caller's: an instance that shares
// nothing with the others of its process (host/isolated_instance.h).
int32_t StepController(ConverterController &controller, ProcessWideValues &shared,
                       const double *inputs, double *outputs, int32_t storageFlag,
                       uint32_t *storage);
void RunFastTask(ConverterController &controller);
void RunPowerTask(ConverterController &controller);
void RunSlowTask(ConverterController &controller);
void RunSettingsTask(ConverterController &controller);
void AdvanceTaskCounters(ConverterController &controller);

}  // namespace tarvelo

#endif

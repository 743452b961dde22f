/* Tarvelo_DLL: control software of a three-phase grid-connected converter,
 * 690 V line to line, 1725 kW, stepped by a simulation host every 50 us.
 *
 * A host calls InitTarveloDLL once, StepTarveloDLL once per base step with
 * increasing time, and TerminateTarveloDLL once. Every entry point returns 0.
 * Arrays passed in are only borrowed for the duration of a call.
 */
#ifndef TARVELO_TARVELO_DLL_H
#define TARVELO_TARVELO_DLL_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(TARVELO_BUILDING_DLL)
#    define TARVELO_API __declspec(dllexport)
#  else
#    define TARVELO_API __declspec(dllimport)
#  endif
#  define TARVELO_CALL __cdecl
#else
#  if defined(TARVELO_BUILDING_DLL)
#    define TARVELO_API __attribute__((visibility("default")))
#  else
#    define TARVELO_API
#  endif
#  define TARVELO_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque instance handed out by InitTarveloDLL. */
typedef struct HostInstance HostInstance;

/* Elements of the input and output vectors, and of the host storage area. */
#define TARVELO_INPUT_COUNT 22
#define TARVELO_OUTPUT_COUNT 22
#define TARVELO_PARAMETER_COUNT 20
#define TARVELO_STORAGE_WORDS 25 /* 100 bytes */

/* Creates an instance and stores it in *instanceOut. parameters: at least 20
 * doubles. inputs/outputs: the host's vectors at initialisation, only written
 * to the trace files (inputCount and outputCount values of them). storageFlag
 * 1 saves storage words 0 and 1 for their restore by the first step called
 * with flag 1. time: host time in seconds. reserved1/reserved2 are not read. */
TARVELO_API int32_t TARVELO_CALL InitTarveloDLL(HostInstance **instanceOut, int32_t reserved1,
                                                int32_t inputCount, int32_t outputCount,
                                                const double *parameters, const double *inputs,
                                                const double *outputs, int32_t storageFlag,
                                                const uint32_t *storage, double time,
                                                double reserved2);

/* Advances the instance by one 50 us step: reads 22 inputs, writes all 22
 * outputs. A null instance is ignored. */
TARVELO_API int32_t TARVELO_CALL StepTarveloDLL(HostInstance *instance, int32_t reserved,
                                                const double *inputs, double *outputs,
                                                int32_t storageFlag, uint32_t *storage,
                                                double time);

/* Releases the instance; prints the termination message first. A null
 * instance is ignored. */
TARVELO_API int32_t TARVELO_CALL TerminateTarveloDLL(HostInstance *instance);

#ifdef __cplusplus
}
#endif

#endif /* TARVELO_TARVELO_DLL_H */

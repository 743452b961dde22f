// The FMU state functions both adapters export, without their versions'
// types and status values. Each returns false with the reason in *why; the
// adapter logs it and returns its error status. `typeName` is the version's
// spelling of the state type in messages ("FMUstate" or "FMUState").
#ifndef TARVELO_FMI_FMU_STATE_CALLS_H
#define TARVELO_FMI_FMU_STATE_CALLS_H

#include <cstddef>
#include <cstdint>

#include "fmu_core.h"

namespace tarvelo::fmi {

// Saves the core into *fmuState, allocating it first when null.
bool GetStateCall(FmuCore &core, int32_t machineState, uint64_t tokenHash, const char *typeName,
                  void **fmuState, Message *why);
// Puts a saved state back; *machineState receives the adapter state saved with it.
bool SetStateCall(FmuCore &core, const void *fmuState, uint64_t tokenHash, int32_t *machineState,
                  Message *why);
bool FreeStateCall(FmuCore &core, const char *typeName, void **fmuState, Message *why);
bool SerializedSizeCall(const void *fmuState, size_t *size, Message *why);
bool SerializeCall(const void *fmuState, void *serializedState, size_t size, Message *why);
// Checks the bytes, then copies them into *fmuState, allocating it first when null.
bool DeserializeCall(FmuCore &core, const void *serializedState, size_t size, uint64_t tokenHash,
                     const char *typeName, void **fmuState, Message *why);

}  // namespace tarvelo::fmi

#endif  // TARVELO_FMI_FMU_STATE_CALLS_H

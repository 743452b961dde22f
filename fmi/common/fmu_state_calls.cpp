#include "fmu_state_calls.h"

#include <cstdio>
#include <cstring>

namespace tarvelo::fmi {

namespace {

bool NullPointer(const char *typeName, Message *why) {
  std::snprintf(why->text, sizeof why->text, "null %s pointer", typeName);
  return false;
}

bool Refuse(const char *reason, Message *why) {
  std::snprintf(why->text, sizeof why->text, "%s", reason);
  return false;
}

// Leaves *fmuState as it is when it already holds a state.
bool AllocateState(FmuCore &core, void **fmuState, Message *why) {
  if (*fmuState != nullptr) return true;
  *fmuState = core.allocator.allocate(StateBytes(), 1);
  return *fmuState != nullptr || Refuse("out of memory", why);
}

}  // namespace

bool GetStateCall(FmuCore &core, int32_t machineState, uint64_t tokenHash, const char *typeName,
                  void **fmuState, Message *why) {
  if (fmuState == nullptr) return NullPointer(typeName, why);
  if (!AllocateState(core, fmuState, why)) return false;
  SaveState(core, machineState, tokenHash, static_cast<unsigned char *>(*fmuState));
  return true;
}

bool SetStateCall(FmuCore &core, const void *fmuState, uint64_t tokenHash, int32_t *machineState,
                  Message *why) {
  if (fmuState == nullptr) return Refuse("null FMU state", why);
  const auto *bytes = static_cast<const unsigned char *>(fmuState);
  return CheckStateImage(bytes, StateBytes(), tokenHash, why) &&
         RestoreState(core, bytes, machineState, why);
}

bool FreeStateCall(FmuCore &core, const char *typeName, void **fmuState, Message *why) {
  if (fmuState == nullptr) return NullPointer(typeName, why);
  if (*fmuState != nullptr) core.allocator.release(*fmuState);
  *fmuState = nullptr;
  return true;
}

bool SerializedSizeCall(const void *fmuState, size_t *size, Message *why) {
  if (fmuState == nullptr || size == nullptr) return Refuse("null argument", why);
  *size = StateBytes();
  return true;
}

bool SerializeCall(const void *fmuState, void *serializedState, size_t size, Message *why) {
  if (fmuState == nullptr || serializedState == nullptr) return Refuse("null argument", why);
  if (size != StateBytes()) {
    std::snprintf(why->text, sizeof why->text, "buffer of %zu bytes, the state needs %zu", size,
                  StateBytes());
    return false;
  }
  std::memcpy(serializedState, fmuState, size);
  return true;
}

bool DeserializeCall(FmuCore &core, const void *serializedState, size_t size, uint64_t tokenHash,
                     const char *typeName, void **fmuState, Message *why) {
  if (fmuState == nullptr) return NullPointer(typeName, why);
  if (!CheckStateImage(static_cast<const unsigned char *>(serializedState), size, tokenHash, why))
    return false;
  if (!AllocateState(core, fmuState, why)) return false;
  std::memcpy(*fmuState, serializedState, size);
  return true;
}

}  // namespace tarvelo::fmi

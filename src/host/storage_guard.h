// The storage-area check: reports on the console when the host changed the
// storage words between two steps.
#ifndef TARVELO_HOST_STORAGE_GUARD_H
#define TARVELO_HOST_STORAGE_GUARD_H

#include <cstdint>

#include "host/host_instance.h"

namespace tarvelo {

void CheckStorageArea(const HostInstance &instance, const uint32_t *storage, double time);

}  // namespace tarvelo

#endif

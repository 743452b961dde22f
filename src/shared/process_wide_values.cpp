/*
 * Defines the single shared record, starting from the load-time values.
 */
#include "shared/process_wide_values.h"

namespace tarvelo {

ProcessWideValues processWideValues = kProcessWideLoadValues;

}  // namespace tarvelo

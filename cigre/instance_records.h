// What a model instance needs besides its state: the isolated instance the
// steps run through, the trace files and the message buffers. None of it is
// state: every step runs on the image in DoubleStates, so a record can be
// rebuilt at any time (Model_FirstCall does, after a snapshot restart in a
// new process).
//
// The instance struct has no slot for the model's own memory and the host
// may move it between calls, so the IntStates carry the record's slot in a
// process-wide table and a number that tells a live record from a stale one
// (a terminated instance, or a snapshot made in another process).
#ifndef TARVELO_CIGRE_INSTANCE_RECORDS_H
#define TARVELO_CIGRE_INSTANCE_RECORDS_H

#include <cstddef>
#include <cstdint>

#include "host/host_instance.h"
#include "host/isolated_instance.h"
#include "ieee_cigre_interface.h"
#include "tarvelo/tarvelo_dll.h"

namespace tarvelo::cigre {

inline constexpr size_t kMessageChars = 1024;

struct InstanceRecord {
  IsolatedInstance isolated;
  // The trace files and their value counts, as Tarvelo_DLL keeps them for
  // one instance (its controller stays null: the steps run on `isolated`).
  HostInstance traces;
  const void *owner;  // the instance struct's address at Model_FirstCall
  int32_t slot;
  int32_t nonce;
  // The storage area the controller's first step writes words 0 and 1 of;
  // the host never sees it, so nothing reads it back.
  uint32_t storage[TARVELO_STORAGE_WORDS];
  char *traceBuffers;  // both trace files' buffers; null until traces are opened
  char errorMessage[kMessageChars];
  char generalMessage[kMessageChars];
};

// The record named by the instance's IntStates, or null when they name none
// (never set up, terminated, or made in another process).
InstanceRecord *FindRecord(const IEEE_Cigre_DLLInterface_Instance &instance);

// A new record, registered and named in the IntStates. Null when memory or
// table slots run out.
InstanceRecord *CreateRecord(IEEE_Cigre_DLLInterface_Instance &instance);

// Prints the controller's termination message, closes the trace files and
// releases the record.
void ReleaseRecord(InstanceRecord *record);

// Opens both trace files ("w") beside the host, closing them first if open,
// with buffers of the record's (closed with CloseTraceFiles(record.traces)).
void OpenTraceFiles(InstanceRecord &record);

}  // namespace tarvelo::cigre

#endif  // TARVELO_CIGRE_INSTANCE_RECORDS_H

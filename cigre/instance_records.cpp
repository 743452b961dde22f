#include "instance_records.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "host/trace_files.h"
#include "model_tables.h"

namespace tarvelo::cigre {
namespace {

constexpr int kMaxRecords = 4096;
InstanceRecord *records[kMaxRecords] = {};
int32_t lastNonce = 0;

}  // namespace

InstanceRecord *FindRecord(const IEEE_Cigre_DLLInterface_Instance &instance) {
  const int32_t *ints = instance.IntStates;
  if (ints == nullptr || ints[INT_MAGIC] != kStateMagic) return nullptr;
  const int32_t slot = ints[INT_RECORD_SLOT];
  if (slot < 0 || slot >= kMaxRecords) return nullptr;
  InstanceRecord *record = records[slot];
  if (record == nullptr || record->nonce != ints[INT_RECORD_NONCE]) return nullptr;
  return record;
}

InstanceRecord *CreateRecord(IEEE_Cigre_DLLInterface_Instance &instance) {
  int32_t slot = 0;
  while (slot < kMaxRecords && records[slot] != nullptr) ++slot;
  if (slot == kMaxRecords) return nullptr;
  auto *record = new (std::nothrow) InstanceRecord{};
  if (record == nullptr) return nullptr;
  if (!CreateIsolatedInstance(record->isolated)) {
    delete record;
    return nullptr;
  }
  record->traces.inputCount = kInputPorts;
  record->traces.outputCount = kOutputPorts;
  record->owner = &instance;
  record->slot = slot;
  // Unique in the process; a snapshot from another process may carry the
  // same pair, which Model_FirstCall tells apart by the owner.
  lastNonce = lastNonce == INT32_MAX ? 1 : lastNonce + 1;
  record->nonce = lastNonce;
  records[slot] = record;
  instance.IntStates[INT_MAGIC] = kStateMagic;
  instance.IntStates[INT_RECORD_SLOT] = slot;
  instance.IntStates[INT_RECORD_NONCE] = record->nonce;
  return record;
}

void ReleaseRecord(InstanceRecord *record) {
  TerminateIsolatedInstance(record->isolated);
  CloseTraceFiles(record->traces);
  ::operator delete(record->traceBuffers);
  records[record->slot] = nullptr;
  delete record;
}

void OpenTraceFiles(InstanceRecord &record) {
  CloseTraceFiles(record.traces);
  if (record.traceBuffers == nullptr) {
    record.traceBuffers = static_cast<char *>(::operator new(2 * kTraceBufferBytes, std::nothrow));
  }
  if (record.traceBuffers == nullptr) return;  // no memory: untraced, as a file that cannot open
  tarvelo::OpenTraceFiles(record.traces, record.traceBuffers);
}

}  // namespace tarvelo::cigre

#include "instance_records.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "frame/controller.h"
#include "host/state_image.h"
#include "model_tables.h"
#include "tarvelo/parameters.h"

namespace tarvelo::cigre {
namespace {

// The file names and buffer size Tarvelo_DLL uses.
constexpr char kInputTraceName[] = "TarveloDLLinput.txt";
constexpr char kOutputTraceName[] = "TarveloDLLoutput.txt";
constexpr size_t kTraceBufferBytes = 256 * 1024;

constexpr int kMaxRecords = 4096;
InstanceRecord *records[kMaxRecords] = {};
int32_t lastNonce = 0;
// FirstCall refuses to create records when the image outgrows this size.
unsigned char loadValuesImage[kStateImageBytes];
bool loadValuesCaptured = false;

std::FILE *OpenTrace(const char *name, char *buffer) {
  std::FILE *file = std::fopen(name, "w");
  if (file != nullptr) std::setvbuf(file, buffer, _IOFBF, kTraceBufferBytes);
  return file;
}

// Taken once, from the first controller of the process, before any step:
// the shared values are still at their load values then.
void CaptureLoadValues(const ConverterController &controller) {
  if (loadValuesCaptured) return;
  SaveControllerState(controller, loadValuesImage);
  loadValuesCaptured = true;
}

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
  // A stand-in until Model_Initialize builds the instance's own; every step
  // overwrites its blocks from the state arrays.
  CreateController(&record->host.controller, kDefaultParameterVector.data(), 1, record->storage);
  if (record->host.controller == nullptr) {
    delete record;
    return nullptr;
  }
  CaptureLoadValues(*record->host.controller);
  record->host.inputCount = kInputPorts;
  record->host.outputCount = kOutputPorts;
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
  ReleaseController(record->host.controller);
  CloseTraceFiles(*record);
  ::operator delete(record->traceBuffers);
  records[record->slot] = nullptr;
  delete record;
}

void OpenTraceFiles(InstanceRecord &record) {
  CloseTraceFiles(record);
  if (record.traceBuffers == nullptr) {
    record.traceBuffers = static_cast<char *>(::operator new(2 * kTraceBufferBytes, std::nothrow));
  }
  if (record.traceBuffers == nullptr) return;  // no memory: untraced, as a file that cannot open
  record.host.inputTrace = OpenTrace(kInputTraceName, record.traceBuffers);
  record.host.outputTrace = OpenTrace(kOutputTraceName, record.traceBuffers + kTraceBufferBytes);
}

void CloseTraceFiles(InstanceRecord &record) {
  if (record.host.inputTrace != nullptr) std::fclose(record.host.inputTrace);
  if (record.host.outputTrace != nullptr) std::fclose(record.host.outputTrace);
  record.host.inputTrace = nullptr;
  record.host.outputTrace = nullptr;
}

const unsigned char *LoadValuesImage() { return loadValuesImage; }

}  // namespace tarvelo::cigre
